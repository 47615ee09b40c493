/*
 * Hands rendered samples and pitch points to the reader in order, dropping them from the buffers
 * once taken.
 */
#include "render/runtimes/MapBufferedSynthesisEngine.h"

namespace LRS
{
bool MapBufferedSynthesisEngine::readSamples (juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();
    // All or nothing: a short buffer consumes no samples.
    if (availableSamples() < n)
        return false;

    if (n > 0)
    {
        // Asked before copyFrom, which resets the flag; a second channel may hold old sound unless
        // the buffer was clear.
        const auto wasClear = buffer.hasBeenCleared();
        buffer.copyFrom (0, 0, samples.data() + readPosition, n);
        if (buffer.getNumChannels() == 2 && ! wasClear)
            buffer.clear (1, 0, n);
        readPosition += (size_t) n;
        // Erasing waits until half is read, so it never moves more samples than were read: of
        // 1000, reading 400 erases nothing, 500 moves the other 500.
        if (readPosition * 2 >= samples.size())
        {
            samples.erase (samples.begin(), samples.begin() + (std::ptrdiff_t) readPosition);
            readPosition = 0;
        }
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
    readPosition = 0;
    pitchOut.clear();
}
} // namespace LRS
