// Starts Auto Pitch Tuning over the track editor's selection with a borrowed generator: a rerun
// with the stored options and a new random seed, the options dialog for generators with singing
// styles, or a direct run with the default options for those without. Each run is one undo step.
// Message thread.
#pragma once

#include "appmodel/ApplicationDialogs.h"
#include "appmodel/AutoPitchTuningDialog.h"
#include "editing/APGInstancePool.h"

class TrackInnerSelectionState;

namespace AutoPitchTuningLaunch
{
// The settings key of a style's stored value, a different XML name for every style name: letters,
// digits, '.' and '-' as they are and blanks as underscores for names of only these, as stored
// before; every other name is encoded.
juce::String styleKey (const juce::String& styleName);
// A stored value, or the fallback when it is missing or not a finite number (the settings file
// is the user's to edit).
double storedNumber (const juce::ValueTree& editorSettings, const juce::Identifier& key, double fallback);
// The stored options ("Editor" section) for the generator's styles, with the given seed.
AutoPitchOptions readStoredOptions (const juce::ValueTree& editorSettings, const juce::Array<AutoPitchStyleField>& styles, int32_t seed);

// The selection must outlive the run (the track editor's selection lives as long as its window).
void launch (std::shared_ptr<APGInstancePool::RAII> handle, TrackInnerSelectionState& selection, bool rerunWithNewSeed,
             const juce::ValueTree& editorSettings, ApplicationDialogs& dialogs, AutoPitchTuningDialog& tuningDialog);
} // namespace AutoPitchTuningLaunch
