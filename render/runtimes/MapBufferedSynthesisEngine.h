// Base of engines that keep their rendered samples and pitch in growable arrays: reading,
// taking pitch points and the empty phoneme labels are shared here. One driving thread.
#pragma once

#include "render/runtimes/SynthesisEngine.h"

namespace LRS
{
class MapBufferedSynthesisEngine : public SynthesisEngine
{
public:
    void endInput() override {}
    int availableSamples() const override { return (int) (samples.size() - readPosition); }
    bool readSamples (juce::AudioBuffer<float>& buffer) override;
    juce::Array<PitchPoint> takePitchPoints (double time) override;
    juce::Array<PhonemeLabel> takePhonemeLabels (double) override { return {}; }

protected:
    void clearOutput();

    // Rendered samples; those before readPosition have been read. Reading moves the position
    // instead of erasing from the front, which would move everything rendered ahead each time.
    std::vector<float> samples;
    size_t readPosition = 0;
    std::vector<PitchPoint> pitchOut; // reported, not yet taken
};
} // namespace LRS
