/*
 * Gathers version and system facts into a plain-text report and shows it in a read-only editor
 * over drawn artwork. The constructor runs the chain once: detectCpuFeatures() feeds
 * buildReport(), which fills translated templates and returns lines that are joined into the
 * editor. mouseDoubleClick() later copies the editor's text, so the clipboard receives the report
 * as it stood at construction. paint() and resized() use fixed coordinates that assume a component
 * 350 wide and 285 high.
 */
#include "app/AboutContents.h"

#include "appmodel/resources/EmbeddedResources.h"
#include "appmodel/ApplicationPaths.h"
#include "engine/pitchapi/f0model.h"
#include "ui/toolkit/UnaliasingContext.h"

namespace
{
const char* const aboutProductLine = "Quillora Studio Pro 1.9.0";

// Each "_" of the translated template takes the next value.
juce::String fillTemplate (const char* text, const juce::StringArray& values)
{
    // The untranslated template is the lookup key, so the translation comes before any value goes
    // in. Values are placed left to right, and a translation must therefore keep their order.
    auto result = juce::translate (text);
    for (const auto& value : values)
    {
        const auto at = result.indexOfChar ('_');
        // Values left over when the template has run out of blanks are dropped.
        if (at < 0)
            break;
        result = result.replaceSection (at, 1, value);
    }
    return result;
}

juce::String engineVersionText()
{
    std::int32_t major = 0, minor = 0, patch = 0;
    qlx::api::get_version (major, minor, patch);
    return juce::String (major) + "." + juce::String (minor) + "." + juce::String (patch);
}
} // namespace

AboutContents::AboutContents() : licenceLink (juce::translate ("Show third party licenses."), {})
{
    // This calls resized() at once, which places both children before they are added; that works
    // because they are members and already exist.
    setSize (350, 285);
    addAndMakeVisible (licenceLink);
    licenceLink.addListener (this);
    licenceLink.setJustificationType (juce::Justification::centredLeft);
    licenceLink.setColour (juce::HyperlinkButton::textColourId, juce::Colour (0xFF237191));

    reportEditor.setFont (juce::Font (16.0f));
    reportEditor.setScrollBarThickness (10);
    reportEditor.setReadOnly (true);
    reportEditor.setMultiLine (true, true);
    reportEditor.setColour (juce::TextEditor::textColourId, findColour (juce::ComboBox::textColourId));
    addAndMakeVisible (reportEditor);
    reportEditor.setText (buildReport (detectCpuFeatures()).joinIntoString ("\n"), false);
    // The flag also delivers events of the editor's inner components, which receive the clicks
    // made on the text itself.
    reportEditor.addMouseListener (this, true);

    // Artwork that does not parse leaves the pointer null, which paint() checks for.
    if (const auto xml = juce::parseXML (juce::String::fromUTF8 (reinterpret_cast<const char*> (EmbeddedResources::about_svgData),
                                                                 EmbeddedResources::about_svgSize)))
        artwork = juce::Drawable::createFromSVG (*xml);
    // Held by its concrete type first because setImage() is not part of juce::Drawable. The
    // pointer is set in every case, so paint() uses it without a check.
    auto logo = std::make_unique<juce::DrawableImage>();
    logo->setImage (juce::ImageFileFormat::loadFrom (EmbeddedResources::halvenorlogo_pngData, (size_t) EmbeddedResources::halvenorlogo_pngSize));
    makerLogo = std::move (logo);
}

AboutContents::~AboutContents()
{
    reportEditor.removeMouseListener (this);
}

AboutContents::CpuFeatures AboutContents::detectCpuFeatures()
{
    using S = juce::SystemStats;
    // The order is a contract with the names in describeCpuFeatures(), which pairs the two by
    // index: entry 6 is AVX in both.
    return { S::hasSSE(), S::hasSSE2(), S::hasSSE3(), S::hasSSSE3(), S::hasSSE41(), S::hasSSE42(),
             S::hasAVX(), S::hasAVX2(), S::hasAVX512F(), S::hasFMA3(), S::hasFMA4() };
}

juce::String AboutContents::describeCpuFeatures (const CpuFeatures& features)
{
    static const char* const names[] = { "SSE", "SSE2", "SSE3", "SSSE3", "SSE4.1", "SSE4.2", "AVX", "AVX2", "AVX512F", "FMA3", "FMA4" };
    juce::StringArray present;
    for (size_t i = 0; i < features.size(); ++i)
        if (features[i])
            present.add (names[i]);
    return present.joinIntoString (", ");
}

juce::StringArray AboutContents::buildReport (const CpuFeatures& features)
{
    using S = juce::SystemStats;
    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    // The model name stands in when the system reports no vendor.
    const auto vendor = S::getCpuVendor().isNotEmpty() ? S::getCpuVendor() : S::getCpuModel();
    juce::StringArray lines;
    lines.add (aboutProductLine);
    lines.add ("Quillora Engine " + engineVersionText());
    lines.add ({});
    lines.add (juce::translate ("== System Info =="));
    lines.add (fillTemplate ("CPU: _ _ MHz _ Cores _ Threads", { vendor, juce::String (S::getCpuSpeedInMegahertz()),
                                                                juce::String (S::getNumPhysicalCpus()), juce::String (S::getNumCpus()) }));
    lines.add (fillTemplate ("CPU Features: _", { describeCpuFeatures (features) }));
    lines.add (fillTemplate ("Memory: _ MBytes", { juce::String (S::getMemorySizeInMegabytes()) }));
    lines.add (fillTemplate ("Operating System: _", { S::getOperatingSystemName() + (S::isOperatingSystem64Bit() ? " 64 bits" : "") }));
    lines.add (fillTemplate ("User Language: _", { S::getUserLanguage() }));
    lines.add (fillTemplate ("User Region: _", { S::getUserRegion() }));
    lines.add (fillTemplate ("Installation Path: _", { executable.getFullPathName() }));
    lines.add (fillTemplate ("Application Directory: _", { executable.getParentDirectory().getFullPathName() }));
    lines.add ({});
    lines.add (juce::translate ("== Type Checks =="));
    lines.add ("sizeof(int) = " + juce::String ((int) sizeof (int)));
    lines.add ("sizeof(long) = " + juce::String ((int) sizeof (long)));
    lines.add ("sizeof(void*) = " + juce::String ((int) sizeof (void*)));
    lines.add ({});
    lines.add (fillTemplate ("Report generated at _.", { juce::Time::getCurrentTime().toString (true, true, false, true) }));
    // __DATE__ is the day this source was compiled, so a partial rebuild can leave an older date
    // here.
    lines.add (fillTemplate ("Built on _.", { juce::String (__DATE__) }));
    lines.add (juce::translate ("Double click to copy this report."));
    return lines;
}

void AboutContents::paint (juce::Graphics& g)
{
    const UnaliasingContext context (*this);
    if (artwork != nullptr)
        artwork->drawWithin (g, context.snapRectangle ({ 0.0f, 0.0f, 350.0f, 330.0f }, false), juce::RectanglePlacement::centred, 1.0f);
    makerLogo->drawWithin (g, context.snapRectangle ({ 30.0f, 200.0f, 45.0f, 40.0f }, false), juce::RectanglePlacement::centred, 1.0f);
    g.setColour (juce::Colour (0xFF323232));
    // Drawn last, over the lower edge of the artwork: at height 285 the band runs from 250 to the
    // bottom, 35 high, and the link, placed at 285 - 35 = 250, lies inside it.
    g.fillRect (context.snapRectangle ({ 0.0f, 250.0f, (float) getWidth(), (float) getHeight() - 250.0f }, false));
}

void AboutContents::resized()
{
    reportEditor.setBounds (30, 85, 290, 100);
    licenceLink.setBounds (83, getHeight() - 35, 230, 20);
}

void AboutContents::mouseDoubleClick (const juce::MouseEvent& event)
{
    // Double clicks on the component's own background arrive here too and are ignored; only the
    // editor or something inside it counts.
    if (event.eventComponent == &reportEditor || reportEditor.isParentOf (event.eventComponent))
        juce::SystemClipboard::copyTextToClipboard (reportEditor.getText());
}

void AboutContents::buttonClicked (juce::Button* button)
{
    // The link was made with an empty URL, so its click opens no web page and this callback does
    // the work; without a revealFolder nothing happens.
    if (button == &licenceLink && revealFolder)
        revealFolder (ApplicationPaths::getDocsFolder());
}
