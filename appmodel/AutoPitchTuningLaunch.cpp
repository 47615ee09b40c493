#include "appmodel/AutoPitchTuningLaunch.h"

#include "editing/TrackInnerSelectionState.h"
#include "model/NoteGroupReference.h"

#include <cmath>

namespace
{
enum Feature
{
    singingStyles = 0,
    reruns = 1
};

// One undoable run on the processing thread under the progress dialog; the thread holds the
// handle, so the generator goes back to its pool only when the run is over.
void runWithProgress (const std::shared_ptr<APGInstancePool::RAII>& handle, TrackInnerSelectionState& selection,
                      const AutoPitchOptions& options, AutoPitchTuningDialog& tuningDialog)
{
    auto* reference = selection.getCurrentReference();
    if (reference == nullptr)
        return;
    auto& generator = *handle->generator;
    // A run still going (possible only without a modal progress dialog) ends before the
    // generator is set up anew.
    if (auto* previous = generator.getCurrentThread())
        previous->stopThread (-1);
    reference->newUndoRecord();
    generator.configure (ReferenceSnapshot::take (*reference), options);
    auto& thread = generator.launch (selection, handle);
    tuningDialog.showProgress (thread, generator.getStatusText());
}
} // namespace

juce::String AutoPitchTuningLaunch::styleKey (const juce::String& styleName)
{
    // The names come from the voice's data and the keys become XML attribute names in
    // settings.xml: names of plain characters keep the key earlier versions stored; any other is
    // spelled out byte by byte ("_" and two hexadecimal digits), after a prefix no plain key has.
    if (styleName.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.- "))
        return "autoPitchTuningStyle_" + styleName.replaceCharacter (' ', '_');

    juce::String key ("autoPitchTuningStyle-");
    for (auto* p = styleName.toRawUTF8(); *p != 0; ++p)
    {
        const auto byte = (uint8_t) *p;
        if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'))
            key << (char) byte;
        else
            key << "_" << juce::String::toHexString ((int) byte).paddedLeft ('0', 2).toUpperCase();
    }
    return key;
}

double AutoPitchTuningLaunch::storedNumber (const juce::ValueTree& editorSettings, const juce::Identifier& key, double fallback)
{
    const auto stored = editorSettings.getProperty (key, fallback);
    const auto value = stored.isDouble() || stored.isInt() || stored.isInt64() || stored.isString() ? (double) stored : fallback;
    return std::isfinite (value) ? value : fallback;
}

AutoPitchOptions AutoPitchTuningLaunch::readStoredOptions (const juce::ValueTree& editorSettings, const juce::Array<AutoPitchStyleField>& styles,
                                                           int32_t seed)
{
    AutoPitchOptions options;
    options.expressiveness = storedNumber (editorSettings, "autoPitchTuningImprovisation", 1.0);
    options.randomSeed = seed;
    options.enableCorrection = editorSettings.getProperty ("autoPitchTuningEnableCorrection", false);
    for (const auto& style : styles)
        options.styleValues.set (style.name, storedNumber (editorSettings, juce::Identifier (styleKey (style.name)), 0.0));
    options.phonemeLanguages = false;
    options.improviseAttackRelease = true;
    return options;
}

void AutoPitchTuningLaunch::launch (std::shared_ptr<APGInstancePool::RAII> handle, TrackInnerSelectionState& selection, bool rerunWithNewSeed,
                                    const juce::ValueTree& editorSettings, ApplicationDialogs& dialogs, AutoPitchTuningDialog& tuningDialog)
{
    if (handle == nullptr || handle->generator == nullptr)
        return;
    auto& generator = *handle->generator;

    if (rerunWithNewSeed)
    {
        if (! generator.isSupported (reruns))
            return dialogs.showWarning ("Auto Pitch Tuning", "This feature requires a voice with second-generation Auto Pitch Tuning feature.");
        const auto seed = juce::Random::getSystemRandom().nextInt();
        return runWithProgress (handle, selection, readStoredOptions (editorSettings, generator.getStyles(), seed), tuningDialog);
    }

    if (generator.isSupported (singingStyles))
        return tuningDialog.askOptions (generator.getStyles(), [handle, &selection, &tuningDialog] (AutoPitchOptions options) {
            runWithProgress (handle, selection, options, tuningDialog);
        });

    auto* reference = selection.getCurrentReference();
    if (reference == nullptr)
        return;
    reference->newUndoRecord();
    generator.configure (ReferenceSnapshot::take (*reference), {});
    generator.generate (selection);
}
