#include "render/scheduling/AudioSourceExtender.h"

void AudioSourceExtender::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    // Far enough that the audio thread has not passed it by the time the source is there.
    lead.store (std::max<juce::int64> (2 * samplesPerBlockExpected, (juce::int64) (sampleRate * 0.05)));
    source.prepareToPlay (samplesPerBlockExpected, sampleRate);
}

void AudioSourceExtender::setNextReadPosition (juce::int64 newPosition)
{
    const juce::SpinLock::ScopedLockType seeking (seekLock);
    source.setNextReadPosition (newPosition);
    position.store (newPosition);
}

void AudioSourceExtender::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const juce::SpinLock::ScopedTryLockType noSeek (seekLock);
    if (! noSeek.isLocked())
    {
        info.clearActiveBufferRegion();
        return;
    }

    const auto own = position.load();
    const auto sourcePosition = source.getNextReadPosition();
    const auto gap = sourcePosition - own;

    // The source is here, or waits for the position within this block: silence up to it, then
    // the source. A source that does not advance (nothing rendered yet) holds the position.
    if (gap >= 0 && gap < info.numSamples && sourcePosition < source.getTotalLength())
    {
        const auto silent = (int) gap;
        if (silent > 0)
            info.buffer->clear (info.startSample, silent);
        source.getNextAudioBlock ({ info.buffer, info.startSample + silent, info.numSamples - silent });
        position.store (source.getNextReadPosition());
        return;
    }

    info.clearActiveBufferRegion();
    position.store (own + info.numSamples);
}

void AudioSourceExtender::followMaterial()
{
    const juce::SpinLock::ScopedLockType seeking (seekLock);
    const auto own = position.load();
    if (source.getNextReadPosition() >= own)
        return; // in step, or waiting ahead for the position
    const auto target = own + lead.load();
    if (target < source.getTotalLength())
        source.setNextReadPosition (target);
}
