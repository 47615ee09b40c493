/*
 * The output half of the engine adapters: it steps the engine and buffers what comes out until the
 * caller takes it. A render step runs synthesizeStep(), and pullOutput() then moves finished audio
 * into two parallel streams, voice and aspiration, which readSamples() drains. Pitch points and
 * phoneme labels wait in their own lists. Times given out are score times, which lag the engine's
 * clock by the leading rest. The sample rate has to be set before the output start, which is
 * stored as a sample count.
 */
#include "render/runtimes/QLR2SynthesisEngineBase.h"

#include "formats/Utf8Text.h"

#include <algorithm>

namespace
{
template <typename Entry>
juce::Array<Entry> takeEntriesBefore (std::vector<Entry>& entries, double time)
{
    // The search stops at the first entry at or after the time, so the list has to be in time
    // order. With entries at 0, 1 and 2, a time of 1 takes just the first.
    const auto end = std::find_if (entries.begin(), entries.end(), [time] (const Entry& e) { return e.time >= time; });
    juce::Array<Entry> taken;
    taken.ensureStorageAllocated ((int) (end - entries.begin()));
    for (auto it = entries.begin(); it != end; ++it)
        taken.add (std::move (*it));
    entries.erase (entries.begin(), end);
    return taken;
}
} // namespace

QLR2SynthesisEngineBase::QLR2SynthesisEngineBase (std::shared_ptr<LRS::DatabaseRuntime> voiceRuntime, bool perPhoneme)
    : perPhonemeLanguage (perPhoneme), runtime (std::move (voiceRuntime))
{
}

// The engine goes first: it may still read the voice data the runtime keeps alive.
QLR2SynthesisEngineBase::~QLR2SynthesisEngineBase() { engine.reset(); }

void QLR2SynthesisEngineBase::setEngine (std::unique_ptr<qlx::synth_engine> newEngine, bool usable)
{
    engine = std::move (newEngine);
    active = usable && engine != nullptr;
    // The rest goes in ahead of any note. Starting scoreTime at minus its length puts the first
    // note's labels at score time 0.
    if (engine != nullptr)
        engine->add_leading_rest();
    scoreTime.set (-leadingRest);
    scratchVoice.assign (scratchSize, 0.0f);
    scratchAspiration.assign (scratchSize, 0.0f);
}

void QLR2SynthesisEngineBase::setSampleRate (int rate)
{
    sampleRate = (double) rate;
    if (engine != nullptr)
        engine->set_sample_rate (sampleRate);
}

void QLR2SynthesisEngineBase::setOutputStart (double time)
{
    if (engine != nullptr)
        engine->set_output_time (leadingRest + time);
    outputPosition = (int64_t) (time * sampleRate);
}

bool QLR2SynthesisEngineBase::isInputFull() const
{
    // An engine that takes no more input counts as full, so a caller that feeds until full stops.
    return ! active || inputEnded || engine->note_window_full() != 0;
}

bool QLR2SynthesisEngineBase::readSamples (juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();
    // All or nothing: with too few samples waiting, neither the buffer nor the streams change. The
    // aspiration stream needs no test, since both grow and shrink by equal amounts.
    if ((int) voiceStream.size() < n)
        return false;
    if (n > 0)
    {
        buffer.copyFrom (0, 0, voiceStream.data(), n);
        // A mono buffer gets the sum of both parts; a stereo buffer keeps voice on the first
        // channel and aspiration on the second.
        if (buffer.getNumChannels() == 1)
            buffer.addFrom (0, 0, aspirationStream.data(), n);
        else if (buffer.getNumChannels() == 2)
            buffer.copyFrom (1, 0, aspirationStream.data(), n);
        voiceStream.erase (voiceStream.begin(), voiceStream.begin() + n);
        aspirationStream.erase (aspirationStream.begin(), aspirationStream.begin() + n);
    }
    return true;
}

juce::Array<LRS::SynthesisEngine::PitchPoint> QLR2SynthesisEngineBase::takePitchPoints (double time)
{
    return takeEntriesBefore (pitchPoints, time);
}

juce::Array<LRS::SynthesisEngine::PhonemeLabel> QLR2SynthesisEngineBase::takePhonemeLabels (double time)
{
    return takeEntriesBefore (phonemeLabels, time);
}

void QLR2SynthesisEngineBase::reset()
{
    if (engine != nullptr)
    {
        engine->reset();
        // The leading rest has to be queued again after a reset, or the engine's clock and
        // scoreTime would disagree.
        engine->add_leading_rest();
    }
    voiceStream.clear();
    aspirationStream.clear();
    pitchPoints.clear();
    phonemeLabels.clear();
    inputPitch.clear();
    pendingNote.reset();
    inputEnded = false;
    finished = false;
    scoreTime.set (-leadingRest);
    lastPitch = 60;
    afterRest = true;
    lastPhoneme = "sil";
    outputPosition = 0;
}

void QLR2SynthesisEngineBase::appendSilence()
{
    voiceStream.insert (voiceStream.end(), (size_t) silenceStep, 0.0f);
    aspirationStream.insert (aspirationStream.end(), (size_t) silenceStep, 0.0f);
}

bool QLR2SynthesisEngineBase::synthesizeStep()
{
    if (! active || finished)
    {
        // Silence keeps the stream growing, so a caller waiting for samples is still served. False
        // tells the render step that there is nothing to collect.
        appendSilence();
        return false;
    }
    // An engine never fails a call: a voice that breaks while singing falls silent instead.
    // An engine that has sung everything queued reports the end even while more input is to
    // come; only after the end of the input is that the end of the score.
    try
    {
        if (engine->synthesize() == 2 && inputEnded)
            finished = true;
    }
    catch (const std::exception& e)
    {
        failure = Utf8Text::decodeLeniently (e.what());
        finished = true;
        appendSilence();
        return false;
    }
    return true;
}

void QLR2SynthesisEngineBase::collectPhonemeLabels()
{
    for (auto segments = engine->take_segments(); ! segments.empty(); segments = engine->take_segments())
        for (const auto& segment : segments)
            for (size_t i = 0; i < segment.phonemes.size(); ++i)
            {
                const auto phoneme = Utf8Text::decodeLeniently (segment.phonemes[i]);
                // A label names the phoneme before and the new one: k then a gives "sil k" and "k
                // a". It is stamped before the duration is added, so it marks the start; a phoneme
                // without a timing adds 0.
                phonemeLabels.push_back ({ scoreTime.sum, lastPhoneme + " " + phoneme });
                scoreTime.add (i < segment.timings.size() ? segment.timings[i] : 0.0);
                lastPhoneme = phoneme;
            }
}

void QLR2SynthesisEngineBase::releasePassedInputPitch (bool report)
{
    if (! followsInputPitch())
        return;
    const auto now = (double) outputPosition / sampleRate;
    // One point always stays: the latest one at or before the output is reported only once a
    // later point exists and has been passed.
    while (inputPitch.size() > 1 && now > std::next (inputPitch.begin())->first)
    {
        if (report)
            pitchPoints.push_back ({ inputPitch.begin()->first, inputPitch.begin()->second });
        inputPitch.erase (inputPitch.begin());
    }
}

void QLR2SynthesisEngineBase::pullOutput()
{
    // Points already behind the output before this read, as after a later output start, are
    // dropped unreported. The call at the end reports those that this read passes.
    releasePassedInputPitch (false);
    // The engine may hold more than the scratch buffers: read it in pieces that fit.
    for (auto ready = engine->available (true); ready > 0;)
    {
        const auto r = engine->read_sample_pairs (scratchVoice.data(), scratchAspiration.data(), std::min (ready, scratchSize));
        // Without this exit, a read that delivers nothing would leave ready unchanged and the loop
        // would not end.
        if (r <= 0)
            break;
        voiceStream.insert (voiceStream.end(), scratchVoice.begin(), scratchVoice.begin() + r);
        aspirationStream.insert (aspirationStream.end(), scratchAspiration.begin(), scratchAspiration.begin() + r);
        outputPosition += r;
        ready -= r;
    }
    releasePassedInputPitch (true);
}
