/*
 * Keeps a short queue of upcoming clicks and turns them into sound sample by sample. Each block
 * first has scheduleClicks top up the queue to about a second ahead, then walks its samples: when
 * the position reaches the front click, startClick resets the oscillator and envelopes, and
 * nextSample produces the decaying tone. Seeks and tempo changes only empty the queue; the next
 * block refills it from the read position.
 */
#include "render/output/MetronomeAudioSource.h"

#include "model/ObjectPath.h"
#include "model/Project.h"

#include <cmath>

namespace LRS
{
namespace
{
constexpr int accentNote = 93;
constexpr int beatNote = 84;
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// Equal temperament around note 69 at 440 Hz: note 93 gives 1760 Hz and note 84 about 1046.5 Hz.
double noteFrequency (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); }
} // namespace

MetronomeAudioSource::MetronomeAudioSource (Project& p, double rate)
    : project (p), tempoMap (p.getTimeAxis()), clicks ((size_t) queueLength), sampleRate (rate)
{
    const juce::SpinLock::ScopedLockType lock (timeAxisLock);
    scheduleClicks();
}

MetronomeAudioSource::~MetronomeAudioSource() = default;

void MetronomeAudioSource::prepareToPlay (int, double rate)
{
    attackEnvelope = decayEnvelope = phase = 0.0;
    // The base coefficients are meant per sample at 48000 Hz. At 96000 Hz the exponent is 0.5, so
    // two samples decay as far as one does at 48000 and the click lasts equally long.
    const auto e = 48000.0 / rate;
    attackCoefficient = std::pow (0.98, e);
    decayCoefficient = std::pow (0.99, e);
    glideCoefficient = std::pow (0.94, e);
}

void MetronomeAudioSource::setNextReadPosition (juce::int64 newPosition)
{
    const juce::SpinLock::ScopedLockType lock (timeAxisLock);
    readPosition.store (newPosition);
    numQueued.store (0);
}

void MetronomeAudioSource::setPositionInSeconds (double seconds)
{
    setNextReadPosition ((juce::int64) (seconds * sampleRate));
}

void MetronomeAudioSource::updateTimeAxis (const ObjectPath& changed)
{
    if (changed.getKind (-1) != Project::timeAxisKind)
        return;

    const juce::SpinLock::ScopedLockType lock (timeAxisLock);
    tempoMap = project.getTimeAxis();
    numQueued.store (0);
}

void MetronomeAudioSource::scheduleClicks()
{
    const auto position = readPosition.load();
    const auto seconds = (double) position / sampleRate;
    auto queued = numQueued.load();

    // Carries on one quarter after the last queued click, or from the quarter at or before the
    // read position when the queue is empty. The caller holds timeAxisLock.
    auto beat = queued > 0 ? clicks[(size_t) queued - 1].position + Blicks::perQuarter
                           : tempoMap.getBlickFromSeconds (seconds) / Blicks::perQuarter * Blicks::perQuarter;
    const auto end = tempoMap.getBlickFromSeconds (seconds + 1.0);

    for (; beat < end && queued < queueLength - 1; beat += Blicks::perQuarter)
    {
        const auto measureStart = tempoMap.getBlickFromMeasure (tempoMap.getMeasureAt (beat));
        const auto beatSample = tempoMap.getSecondsFromBlick (beat) * sampleRate;

        // Without this, a quarter that has already sounded would be queued again once the queue
        // runs empty.
        if (beatSample < (double) position)
            continue;

        clicks[(size_t) queued++] = { beat, (int64_t) beatSample, beat == measureStart };
    }

    numQueued.store (queued);
}

void MetronomeAudioSource::startClick (const Click& click)
{
    attackEnvelope = 0.0;
    // A click that falls due while disabled gets a zero envelope, so enabling midway stays silent
    // until the next one.
    decayEnvelope = enabled.load() ? 1.0 : 0.0;
    phase = 0.0;
    targetFrequency = noteFrequency (click.accent ? accentNote : beatNote);
    currentFrequency = 2.5 * targetFrequency;
}

float MetronomeAudioSource::nextSample()
{
    currentFrequency = (1.0 - glideCoefficient) * targetFrequency + glideCoefficient * currentFrequency;
    phase += currentFrequency * twoPi / sampleRate;
    decayEnvelope *= decayCoefficient;
    attackEnvelope = attackEnvelope * attackCoefficient + (1.0 - attackCoefficient);

    const auto amplitude = attackEnvelope * decayEnvelope;
    const auto x = phase / juce::MathConstants<double>::pi;
    // A triangle of twice the sine's frequency, within 0.25 either way, plus the sine at half
    // amplitude.
    const auto value = (std::abs (x - std::floor (x + 0.5)) - 0.25) * amplitude + 0.5 * amplitude * std::sin (phase);

    if (phase > twoPi)
        phase -= twoPi;

    return (float) value;
}

void MetronomeAudioSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    // Held for the whole block so that a seek or tempo refresh never changes the queue under it;
    // the message thread holds it only for a copy.
    const juce::SpinLock::ScopedLockType lock (timeAxisLock);
    scheduleClicks();

    auto* buffer = info.buffer;
    const auto numChannels = buffer != nullptr ? buffer->getNumChannels() : 0;
    auto position = readPosition.load();
    auto queued = numQueued.load();

    for (int i = 0; i < info.numSamples; ++i, ++position)
    {
        if (queued > 0 && position >= clicks[0].sample)
        {
            startClick (clicks[0]);
            std::move (clicks.begin() + 1, clicks.begin() + queued, clicks.begin());
            --queued;
        }

        if (! enabled.load())
            continue;

        // The click is added to what the buffer already holds, in the first two channels only.
        const auto value = nextSample();
        if (numChannels > 0)
            buffer->addSample (0, info.startSample + i, value);
        if (numChannels > 1)
            buffer->addSample (1, info.startSample + i, value);
    }

    numQueued.store (queued);
    readPosition.store (position);
}
} // namespace LRS
