// Checks on rendered audio shared by the output tests.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace output_test
{
// True when every sample of every channel is zero.
inline bool isSilent (const juce::AudioBuffer<float>& audio)
{
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        if (audio.getMagnitude (ch, 0, audio.getNumSamples()) != 0.0f)
            return false;
    return true;
}
} // namespace output_test
