// The options of Auto Pitch Tuning: expressiveness, one weight per singing style the voice's
// pitch model offers, a random seed and pitch correction, remembered in the "Editor" settings
// and stored only after "OK". Message thread only.
#pragma once

#include "editing/AutoPitchOptions.h"

#include <functional>

namespace Dialogs
{
// onAccept runs once, after "OK" and after the settings are written; never after "Cancel".
void autoPitchTuningDialog (std::function<void (AutoPitchOptions)> onAccept, const juce::Array<AutoPitchStyleField>& styles);

// Any text is a seed: code points folded as acc * 101 + c in 64 bits, the low 32 bits signed.
int32_t seedFromText (const juce::String& text);
} // namespace Dialogs
