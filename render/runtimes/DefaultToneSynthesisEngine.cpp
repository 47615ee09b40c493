#include "render/runtimes/DefaultToneSynthesisEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace LRS
{
void DefaultToneSynthesisEngine::addNote (const NoteInput& input)
{
    if (input.note != nullptr)
    {
        // A continuation holds the tone it follows directly; after a rest it sings on its own.
        if (Note::isDashLyric (input.note->lyrics) && ! tones.empty() && tones.back().end >= scoreTime - 1.0e-9)
            tones.back().end += input.duration;
        else
            tones.push_back ({ scoreTime, scoreTime + input.duration, 0.0, 0.0 });
    }
    scoreTime += input.duration;
}

void DefaultToneSynthesisEngine::addControlPoint (double time, const ControlPointInput& point)
{
    pitchIn.insert (time, point.f0);
    lastPointTime = anyPointGiven ? std::max (lastPointTime, time) : time;
    anyPointGiven = true;
}

double DefaultToneSynthesisEngine::renderLimit() const noexcept
{
    if (inputEnded)
        return std::numeric_limits<double>::max();
    return anyPointGiven ? std::min (scoreTime, lastPointTime) : scoreTime;
}

void DefaultToneSynthesisEngine::PitchQueue::insert (double time, float hz)
{
    if (size() == 0 || entries.back().first < time)
    {
        entries.emplace_back (time, hz);
        return;
    }
    const auto at = std::lower_bound (entries.begin() + (std::ptrdiff_t) head, entries.end(), time,
                                      [] (const Entry& entry, double t) { return entry.first < t; });
    if (at == entries.end() || at->first != time)
        entries.insert (at, { time, hz });
}

void DefaultToneSynthesisEngine::PitchQueue::popFirst()
{
    // Compacted now and then, so the array does not grow with the whole score.
    if (++head >= 4096 && head * 2 >= entries.size())
    {
        entries.erase (entries.begin(), entries.begin() + (std::ptrdiff_t) head);
        head = 0;
    }
}

void DefaultToneSynthesisEngine::reset()
{
    clearOutput();
    pitchIn.clear();
    tones.clear();
    inputEnded = false;
    anyPointGiven = false;
    lastPointTime = 0.0;
    scoreTime = 0.0;
    outputPosition = 0;
    reportCounter = 0;
}

bool DefaultToneSynthesisEngine::isInputFull() const
{
    return renderLimit() > (double) outputPosition / sampleRate;
}

void DefaultToneSynthesisEngine::renderStep()
{
    const auto t = (double) outputPosition / sampleRate;

    while (pitchIn.size() > 1 && t > pitchIn.second().first)
        pitchIn.popFirst();

    for (auto i = (int) tones.size(); --i >= 0;)
        if (tones[(size_t) i].end < t && tones[(size_t) i].amplitude < 0.001)
            tones.erase (tones.begin() + i);

    // Until the input ends, output stops where the notes given so far end: the next note may
    // start right there.
    const auto inputLimit = inputEnded ? std::numeric_limits<double>::max() : scoreTime;

    if (pitchIn.size() == 0 || tones.empty())
    {
        // As long a step as a sounding one: after the last note the job asks for several blocks
        // of silence, and a step of a few samples would cost it a scheduler turn each.
        const auto stepSamples = (int) (0.2 * sampleRate) + 1;
        int silent = 0;
        while (silent < stepSamples && (double) (outputPosition + silent) / sampleRate < inputLimit)
            ++silent;
        samples.insert (samples.end(), (size_t) silent, 0.0f);
        outputPosition += silent;
        // The points stay on one grid of the output, however the steps fell.
        reportCounter = (reportCounter + silent) % reportPeriod;
        return;
    }

    // When every tone begun has ended, nothing sounds until the next one starts: those samples
    // are zeros and need no pitch or envelope (no tone's phase moves, nothing is reported).
    auto quietUntil = std::numeric_limits<double>::lowest();
    for (const auto& tone : tones)
    {
        if (tone.start > t)
        {
            quietUntil = tone.start;
            break;
        }
        if (tone.end >= t)
        {
            quietUntil = std::numeric_limits<double>::lowest(); // sounding now
            break;
        }
        quietUntil = std::numeric_limits<double>::max(); // ended, and so far none after it
    }

    constexpr float twoPi = 6.2831855f;
    constexpr double attack = 0.02, release = 0.02;
    const auto soundingLimit = renderLimit();
    for (auto d = t; d <= t + 0.2 && d < soundingLimit; d = (double) outputPosition / sampleRate)
    {
        if (pitchIn.size() > 1 && pitchIn.second().first <= d)
            pitchIn.popFirst();

        if (d < quietUntil)
        {
            if (++reportCounter == reportPeriod)
                reportCounter = 0;
            samples.push_back (0.0f);
            ++outputPosition;
            continue;
        }

        const auto [ta, fa] = pitchIn.first();
        auto f = fa;
        if (pitchIn.size() > 1)
        {
            const auto [tb, fb] = pitchIn.second();
            f = (float) (fa + (fb - fa + 1e-9) * (d - ta) / (tb - ta + 1e-9));
        }

        double sum = 0.0, total = 0.0;
        for (auto& tone : tones)
        {
            // Tones are kept in the order of their starts: those given ahead have not begun.
            if (d < tone.start)
                break;
            if (d > tone.end)
                continue;
            auto h = d < tone.start + attack ? (d - tone.start) / attack * 0.3 : 0.3;
            if (d > tone.end - release)
                h *= (tone.end - d) / release;
            tone.amplitude = h;
            const auto envelope = std::max (std::exp (2.0 * (tone.start - d)), 0.2);
            sum += envelope * h * std::sin (tone.phase);
            total += h;
            tone.phase += (double) (twoPi * f / (float) sampleRate);
            if (tone.phase > juce::MathConstants<double>::pi)
                tone.phase -= 2.0 * juce::MathConstants<double>::pi;
        }

        if (++reportCounter == reportPeriod)
        {
            if (total > 0.001)
                pitchOut.push_back ({ d, f });
            reportCounter = 0;
        }

        samples.push_back ((float) sum);
        ++outputPosition;
    }
}
} // namespace LRS
