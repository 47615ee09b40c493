#include "app/QLStudioApplication.h"

#include "app/ApplicationFont.h"
#include "appmodel/ApplicationPaths.h"
#include "appmodel/ApplicationSettings.h"
#include "formats/VoicePresetStore.h"
#include "model/DebugTrace.h"
#include "ui/toolkit/ApplicationTheme.h"
#include "ui/toolkit/UIResourceManager.h"

QLStudioApplication::QLStudioApplication()
{
    // The selection state is noisy; it stays out of the trace even when tracing is enabled.
    DebugTrace::exclude ({ "TrackInnerSelectionState" });
    DebugTrace::setLevel (0);
}

QLStudioApplication::~QLStudioApplication() = default;

void QLStudioApplication::initialise (const juce::String&)
{
    theme = std::make_unique<ApplicationTheme>();
    theme->applyAsDefault();
    VoicePresetStore::setStoreFile (ApplicationPaths::getVoicePresetsFile());
    // The settings store applies the theme again whenever it loads settings.xml.
    ApplicationSettings::setThemeApplier ([this] {
        if (theme != nullptr)
            theme->applyAsDefault();
    });
    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    ApplicationFont::install (ApplicationFont::findFontFile (executable, juce::File::getCurrentWorkingDirectory(),
                                                             ApplicationFont::getSystemCjkFaces()),
                              *theme);
}

void QLStudioApplication::shutdown()
{
    UIResourceManager::deleteInstance();
    ApplicationSettings::setThemeApplier (nullptr);
    if (theme != nullptr)
    {
        juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
        theme.reset();
    }
}
