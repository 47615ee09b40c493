/*
 * Builds a preview note by summing cosine partials into the first channel and copying the sum to
 * the second. The sample rate is cut to a whole number first, and the length, pitch and envelope
 * times all use that cut value. getDamping() sets how fast the partials weaken: at 880 Hz it gives
 * 2, so the second partial starts at e^-2, about 0.14, of the first.
 */
#include "appmodel/PreviewNote.h"

namespace PreviewNote
{
double getDamping (double frequencyHz)
{
    const auto rate = frequencyHz / 440.0;
    return rate > 0.5 ? rate : 0.5;
}

juce::AudioBuffer<float> synthesize (double sampleRate, double frequencyHz, double durationSeconds, double gain)
{
    const auto rate = (int) sampleRate;
    const auto length = juce::jmax (0, (int) (rate * durationSeconds));
    juce::AudioBuffer<float> buffer (2, length);
    buffer.clear();
    if (length == 0)
        return buffer;

    // The level falls to one hundredth over the note.
    const auto decay = (float) std::exp (-4.605170185988091 / length);
    const auto damping = getDamping (frequencyHz);
    const auto attackEnd = 0.01f, releaseStart = (float) durationSeconds - 0.1f;
    auto* out = buffer.getWritePointer (0);
    for (int j = 0; j < 12; ++j)
    {
        auto amplitude = (float) (std::exp (-j * damping) * 0.2 * gain);
        const auto w = (double) (j + 1) * frequencyHz * juce::MathConstants<double>::twoPi / rate;
        const auto phase = j * juce::MathConstants<double>::halfPi;
        // Two-term recurrence: y(k) = 2cos(w) y(k-1) - y(k-2), from cos(phase) and cos(phase + w).
        const auto factor = (float) (2.0 * std::cos (w));
        // The loop steps before it writes, so sample 0 is cos(phase + 2w).
        auto y2 = (float) std::cos (phase), y1 = (float) std::cos (phase + w);
        for (int k = 0; k < length; ++k)
        {
            const auto y = factor * y1 - y2;
            y2 = y1;
            y1 = y;
            const auto t = (float) k / (float) rate;
            auto value = y;
            if (t < attackEnd)
                value *= t / attackEnd;
            // In a note shorter than 0.1 s the release covers every sample: at 0.05 s it starts
            // from a factor of 0.5.
            if (t > releaseStart)
                value *= ((float) durationSeconds - t) / 0.1f;
            out[k] += value * amplitude;
            amplitude *= decay;
        }
    }
    buffer.copyFrom (1, 0, buffer, 0, 0, length);
    return buffer;
}
} // namespace PreviewNote
