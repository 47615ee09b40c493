/*
 * Turns key presses into a decaying harmonic tone. handleMidiMessage only queues a key;
 * getNextAudioBlock drains the queue before rendering, so a key takes effect at the start of a
 * block, then sums the voices frame by frame. prepareToPlay comes first, since start derives each
 * partial's step from the stored rate.
 */
#include "render/output/RecordingSynthesizerSource.h"

#include <cmath>

RecordingSynthesizerSource::RecordingSynthesizerSource() = default;

void RecordingSynthesizerSource::prepareToPlay (int, double rate)
{
    sampleRate = rate;
    for (auto& voice : voices)
    {
        // The exponent keeps envelope times equal in seconds at any rate: at 96000 Hz it is 0.5,
        // so two samples decay as much as one does at 48000 Hz.
        voice.attackCoefficient = (float) std::pow (0.995, 48000.0 / rate);
        voice.decayCoefficient = (float) std::pow (0.9997, 48000.0 / rate);
    }
}

void RecordingSynthesizerSource::setOutputChannels (int first, int count)
{
    firstChannel.store (first);
    numChannels.store (count);
}

void RecordingSynthesizerSource::handleMidiMessage (const juce::MidiMessage& message)
{
    const auto pressed = message.isNoteOn(); // a note-on of velocity 0 counts as a note-off
    if (! pressed && ! message.isNoteOff())
        return;
    // A full queue (no audio device pulling) drops the key.
    const auto scope = keyFifo.write (1);
    if (scope.blockSize1 > 0)
        keyEvents[(size_t) scope.startIndex1] = { message.getNoteNumber(), pressed };
}

void RecordingSynthesizerSource::applyKeyEvents()
{
    // The slots become writable again when scope is destroyed, after both runs are applied. The
    // second run holds events that wrap: three starting at slot 62 arrive as 62 and 63, then 0.
    const auto scope = keyFifo.read (keyFifo.getNumReady());
    const auto apply = [this] (int start, int count) {
        for (int i = start; i < start + count; ++i)
        {
            const auto& event = keyEvents[(size_t) i];
            // A release closes only voices of its own number: after 60 and then 64 are pressed,
            // letting go of 60 leaves 64 sounding.
            if (event.pressed)
                press (event.noteNumber);
            else
                for (auto& voice : voices)
                    if ((int) voice.noteNumber == event.noteNumber)
                        voice.gate.store (false);
        }
    };
    apply (scope.startIndex1, scope.blockSize1);
    apply (scope.startIndex2, scope.blockSize2);
}

// Closing the gates lets old notes fade out while the new key takes another voice. holdDecay can
// rank voices by time held because it starts at 1 and shrinks only while the gate is open.
void RecordingSynthesizerSource::press (int noteNumber)
{
    for (auto& voice : voices)
        voice.gate.store (false);

    Voice* chosen = nullptr;
    for (auto& voice : voices)
        if (! voice.active.load())
        {
            chosen = &voice;
            break;
        }
    // All sounding: steal the one held longest.
    if (chosen == nullptr)
        for (auto& voice : voices)
            if (chosen == nullptr || voice.holdDecay < chosen->holdDecay)
                chosen = &voice;
    start (*chosen, noteNumber);
}

void RecordingSynthesizerSource::start (Voice& voice, int noteNumber)
{
    voice.frequency = (float) juce::MidiMessage::getMidiNoteInHertz (noteNumber);
    voice.attackEnvelope = 0.0f;
    voice.holdDecay = 1.0f;
    voice.releaseLevel = 1.0f;
    voice.noteNumber = (float) noteNumber;

    // At 440 Hz spread is 1 and the weights run 0.2, 0.074, 0.027; from 220 Hz down it stays 0.5,
    // giving 0.2, 0.121, 0.074.
    const auto spread = voice.frequency / 440.0f > 0.5f ? voice.frequency / 440.0f : 0.5f;
    for (int k = 0; k < numPartials; ++k)
    {
        auto& partial = voice.partials[(size_t) k];
        const auto w = (float) ((float) (voice.frequency * (float) (k + 1)) * 6.2831855f / sampleRate);
        const auto phase = (float) k * 1.5707964f;
        partial.factor = 2.0f * std::cos (w);
        partial.previous = std::cos (phase);
        partial.current = std::cos (phase + w);
        // The weights fall faster for notes above 220 Hz.
        partial.weight = (float) (0.2 * std::exp (-(double) k * spread));
    }
    voice.gate.store (true);
    voice.active.store (true);
}

float RecordingSynthesizerSource::nextSample (Voice& voice)
{
    if (! voice.active.load (std::memory_order_relaxed))
        return 0.0f;

    float sum = 0.0f;
    for (auto& partial : voice.partials)
    {
        // Since cos(a + w) = 2 cos(w) cos(a) - cos(a - w), two past values give the next without a
        // cosine call per sample.
        const auto y = partial.factor * partial.current - partial.previous;
        partial.previous = partial.current;
        partial.current = y;
        sum += partial.weight * y;
    }

    if (voice.gate.load (std::memory_order_relaxed))
    {
        // Climbs from 0 towards 1, reaching about 0.63 after 200 samples at 48000 Hz. A release
        // freezes it, so a short tap fades from the level it had reached.
        voice.attackEnvelope = voice.attackEnvelope * voice.attackCoefficient + (1.0f - voice.attackCoefficient);
        voice.holdDecay *= voice.decayCoefficient;
    }
    else
    {
        voice.releaseLevel *= voice.decayCoefficient;
        // Reached after about 15350 samples (0.32 s) at 48000 Hz; press can then reuse the voice
        // without stealing.
        if (voice.releaseLevel < 0.01f)
            voice.active.store (false);
    }
    return (float) (0.5 * (1.0 + voice.holdDecay) * voice.attackEnvelope * voice.releaseLevel * sum);
}

void RecordingSynthesizerSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    applyKeyEvents();
    const auto first = firstChannel.load(), count = numChannels.load();
    auto& buffer = *info.buffer;

    for (int i = 0; i < info.numSamples; ++i)
    {
        float value = 0.0f;
        for (auto& voice : voices)
            value += nextSample (voice);
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            buffer.setSample (channel, info.startSample + i, channel >= first && channel < first + count ? value : 0.0f);
    }
}
