#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationPaths.h"
#include "appmodel/ApplicationSettings.h"
#include "appmodel/ApplicationUIModel.h"
#include "editing/AutoOrnamentationProcessor.h"
#include "lyrics/LanguageManager.h"

namespace
{
// Calls back on every property change of one settings section.
class SettingsSectionFollower : public juce::ValueTree::Listener
{
public:
    SettingsSectionFollower (juce::ValueTree s, std::function<void()> onChange) : section (std::move (s)), changed (std::move (onChange))
    {
        section.addListener (this);
    }
    ~SettingsSectionFollower() override { section.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { changed(); }

private:
    juce::ValueTree section;
    std::function<void()> changed;
};

// A merged group is named after its first lyrics joined as the voice's language writes them
// (no blanks between Japanese syllables, say); without a phonemizer, with blanks.
juce::String joinLyricsByLanguage (const DBInfo& voice, const juce::StringArray& lyrics)
{
    auto* phonemizer = LanguageManager::getInstance()->getCache().get ({ voice.language.toLowerCase(), voice.phoneset.toLowerCase() });
    if (phonemizer == nullptr)
        return lyrics.joinIntoString (" ");
    juce::Array<int> offsets;
    return phonemizer->joinLyrics (lyrics, offsets);
}
} // namespace

// Loaded once; without the network (missing or damaged) ornamentation is unavailable.
void ApplicationModel::loadOrnamentationNetwork()
{
    ornamentationModel = AutoOrnamentationProcessor::createFromFile (ApplicationPaths::getOrnamentationModelFile());
    if (ornamentationModel != nullptr)
        ornamentationModel->onBoundCrossed = [this] (const juce::String& crossed) { dialogs->refuseBeyondBound ("Ornament Selected Notes", crossed); };
}

// The editors' selections post their status texts to this window's status bar, follow the
// editor settings and name merged groups by the rules of the voice's language.
void ApplicationModel::connectEditingTools()
{
    auto* editor = getBlickBasedEditorModel();
    auto* arrangement = getArrangementViewModel();
    if (editor == nullptr || arrangement == nullptr)
        return;
    const auto toStatusBar = [this] (const juce::String& text) { postStatusBarMessage (text, false); };
    editor->getSelection().statusSink = toStatusBar;
    arrangement->getSelection().statusSink = toStatusBar;
    editor->getSelection().joinLyricsForName = joinLyricsByLanguage;

    applyEditorSettings();
    editorSettingsFollower = std::make_unique<SettingsSectionFollower> (ApplicationSettings::getInstance().getEditorSection(),
                                                                        [this] { applyEditorSettings(); });
}

void ApplicationModel::applyEditorSettings()
{
    if (auto* editor = getBlickBasedEditorModel())
        editor->getSelection().overlaplessResizing = ApplicationSettings::getInstance().getOverlaplessResizingMode();
}
