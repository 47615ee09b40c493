// The note the piano-roll keyboard sounds: twelve decaying cosine partials with a 10 ms attack
// and a 100 ms release, the same on both channels. Upper partials are damped more for higher
// notes, so that high previews do not sound shrill.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace PreviewNote
{
// A stereo buffer of sampleRate × duration samples (none below one sample).
juce::AudioBuffer<float> synthesize (double sampleRate, double frequencyHz, double durationSeconds, double gain);
// The damping rate of the partials: frequency / 440, at least 0.5.
double getDamping (double frequencyHz);
} // namespace PreviewNote
