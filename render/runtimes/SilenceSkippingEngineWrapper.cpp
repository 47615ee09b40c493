#include "render/runtimes/SilenceSkippingEngineWrapper.h"

#include <cmath>

namespace LRS
{
SilenceSkippingEngineWrapper::SilenceSkippingEngineWrapper (std::unique_ptr<SynthesisEngine> engine)
    : inner (std::move (engine))
{
    jassert (inner != nullptr);
}

void SilenceSkippingEngineWrapper::setSampleRate (int rate)
{
    sampleRate = rate;
    inner->setSampleRate (rate);
}

void SilenceSkippingEngineWrapper::setOutputStart (double time)
{
    inner->setOutputStart (time - timeOffset);
    outputStart = time;
    samplesRead = 0;
}

void SilenceSkippingEngineWrapper::endInnerInputWithTailRest()
{
    inner->addNote (NoteInput { restTail, {}, nullptr, 0.0 });
    inner->endInput();
    skipping = true;
    tailEnd = fedEnd + restTail;
}

void SilenceSkippingEngineWrapper::silencePastTail (juce::AudioBuffer<float>& buffer, int offset, int count) const
{
    if (! skipping)
        return;
    // Counted in samples from the output start, so that every render cuts at the same one.
    const auto cut = (int64_t) std::ceil ((tailEnd - outputStart) * sampleRate) - samplesRead;
    const auto from = (int) juce::jlimit<int64_t> (0, count, cut - offset);
    for (int channel = 0; channel < buffer.getNumChannels() && from < count; ++channel)
        buffer.clear (channel, offset + from, count - from);
}

void SilenceSkippingEngineWrapper::addNote (const NoteInput& input)
{
    if (skipping)
    {
        heldNotes.push_back (input);
        return;
    }
    if (! isSkippableRest (input))
    {
        inner->addNote (input);
        fedEnd += input.duration;
        return;
    }

    endInnerInputWithTailRest();
    holdResumption (fedEnd + input.duration, heldNotes.end());
}

void SilenceSkippingEngineWrapper::holdResumption (double restEnd, std::vector<NoteInput>::iterator where)
{
    // A tail before the rest's end, on a sample of the output: where a job that begins after
    // the rest starts its engine, so that both sing the phrase from the same time origin.
    resumeTime = std::floor ((restEnd - restTail) * sampleRate) / sampleRate;
    heldNotes.insert (where, NoteInput { restEnd - resumeTime, {}, nullptr, 0.0 });
}

void SilenceSkippingEngineWrapper::addControlPoint (double time, const ControlPointInput& point)
{
    if (heldNotes.empty() || time < resumeTime)
        inner->addControlPoint (time - timeOffset, point);
    else
        heldPoints.push_back ({ time, point });
}

void SilenceSkippingEngineWrapper::endInput()
{
    if (skipping)
    {
        endDeferred = true;
        return;
    }
    endInnerInputWithTailRest();
}

int SilenceSkippingEngineWrapper::availableSamples() const
{
    if (samplesToDrop > 0)
        return pendingZeros;
    if (skipping && outputTime() > tailEnd)
        return pendingZeros;
    return pendingZeros + inner->availableSamples();
}

void SilenceSkippingEngineWrapper::renderStep()
{
    if (samplesToDrop > 0)
    {
        inner->renderStep();
        if (const auto n = (int) std::min<int64_t> (samplesToDrop, inner->availableSamples()); n > 0)
        {
            scratch.setSize (outputChannels, n, false, false, true);
            if (inner->readSamples (scratch))
                samplesToDrop -= n;
        }
        return;
    }
    if (! skipping || outputTime() <= tailEnd)
    {
        inner->renderStep();
        return;
    }

    // Past the end of what inner was given: its unread samples become zeros of the same length.
    if (const auto n = inner->availableSamples(); n > 0)
    {
        pendingZeros += n;
        inner->reset();
    }

    // Zeros up to the sample inner resumes on, so that it sings from its start as an engine a
    // job starts there does (unless inner ran past it, then from where its zeros end).
    const auto covered = samplesRead + pendingZeros;
    const auto resumeSample = (int64_t) std::llround ((resumeTime - outputStart) * sampleRate);
    if (covered < resumeSample || heldNotes.empty())
    {
        pendingZeros += heldNotes.empty() ? 4096 : (int) std::min<int64_t> (4096, resumeSample - covered);
        return;
    }

    // Inner ran past the resume sample (its last steps reached beyond the tail): it restarts on
    // that sample all the same, as an engine a job starts there does. The zeros not yet read
    // past it are taken back; what was read already is sung by inner and dropped, so that every
    // later sample is the one such an engine sings.
    auto overshoot = covered - resumeSample;
    const auto takenBack = std::min<int64_t> (overshoot, pendingZeros);
    pendingZeros -= (int) takenBack;
    overshoot -= takenBack;
    skipping = false;
    fedEnd = timeOffset = resumeTime;
    inner->reset();
    inner->setOutputStart (outputStart + (double) resumeSample / sampleRate - timeOffset);
    samplesToDrop = overshoot;
    replayHeldInput();
}

void SilenceSkippingEngineWrapper::replayHeldInput()
{
    size_t handled = 0;
    while (handled < heldNotes.size())
    {
        auto& entry = heldNotes[handled++];
        resumeTime += entry.duration;
        if (isSkippableRest (entry))
        {
            endInnerInputWithTailRest();
            holdResumption (resumeTime, heldNotes.begin() + (std::ptrdiff_t) handled);
            break;
        }
        inner->addNote (entry);
        fedEnd = resumeTime;
    }
    heldNotes.erase (heldNotes.begin(), heldNotes.begin() + (std::ptrdiff_t) handled);

    if (! skipping)
    {
        if (std::exchange (endDeferred, false))
            endInnerInputWithTailRest();
        for (const auto& held : heldPoints)
            inner->addControlPoint (held.time - timeOffset, held.point);
        heldPoints.clear();
        return;
    }

    // Up to where inner resumes next, as addControlPoint hands them over: inner sings its tail
    // rest with the points over it, as an engine that took them as they came does.
    auto forwarded = heldPoints.begin();
    while (forwarded != heldPoints.end() && forwarded->time < resumeTime)
    {
        inner->addControlPoint (forwarded->time - timeOffset, forwarded->point);
        ++forwarded;
    }
    heldPoints.erase (heldPoints.begin(), forwarded);
}

bool SilenceSkippingEngineWrapper::readSamples (juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();
    outputChannels = buffer.getNumChannels();
    if (pendingZeros < 1)
    {
        const auto read = inner->readSamples (buffer);
        if (read)
        {
            silencePastTail (buffer, 0, n);
            samplesRead += n;
        }
        return read;
    }

    if (! buffer.hasBeenCleared())
        buffer.clear();

    if (pendingZeros >= n)
    {
        pendingZeros -= n;
        samplesRead += n;
        return true;
    }

    scratch.setSize (buffer.getNumChannels(), n - pendingZeros, false, false, true);
    scratch.clear();
    if (! inner->readSamples (scratch))
        return false;

    if (! scratch.hasBeenCleared())
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.copyFrom (ch, pendingZeros, scratch, ch, 0, scratch.getNumSamples());
    buffer.setNotClear();
    silencePastTail (buffer, pendingZeros, n - pendingZeros);
    pendingZeros = 0;
    samplesRead += n;
    return true;
}

juce::Array<SynthesisEngine::PitchPoint> SilenceSkippingEngineWrapper::takePitchPoints (double time)
{
    auto points = inner->takePitchPoints (time - timeOffset);
    for (auto& point : points)
        point.time += timeOffset;
    return points;
}

juce::Array<SynthesisEngine::PhonemeLabel> SilenceSkippingEngineWrapper::takePhonemeLabels (double time)
{
    auto labels = inner->takePhonemeLabels (time - timeOffset);
    for (auto& label : labels)
        label.time += timeOffset;
    return labels;
}
} // namespace LRS
