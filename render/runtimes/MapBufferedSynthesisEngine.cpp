#include "render/runtimes/MapBufferedSynthesisEngine.h"

namespace LRS
{
bool MapBufferedSynthesisEngine::readSamples (juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();
    if ((int) samples.size() < n)
        return false;

    if (n > 0)
    {
        const auto wasClear = buffer.hasBeenCleared();
        buffer.copyFrom (0, 0, samples.data(), n);
        if (buffer.getNumChannels() == 2 && ! wasClear)
            buffer.clear (1, 0, n);
        samples.erase (samples.begin(), samples.begin() + n);
    }
    return true;
}

juce::Array<SynthesisEngine::PitchPoint> MapBufferedSynthesisEngine::takePitchPoints (double time)
{
    juce::Array<PitchPoint> taken;
    if (time <= -100.0)
        return taken;

    auto end = pitchOut.begin();
    while (end != pitchOut.end() && end->time < time)
        taken.add (*end++);
    pitchOut.erase (pitchOut.begin(), end);
    return taken;
}

void MapBufferedSynthesisEngine::clearOutput()
{
    samples.clear();
    pitchOut.clear();
}
} // namespace LRS
