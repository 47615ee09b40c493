#include "render/scheduling/AudioSourceExtender.h"

void AudioSourceExtender::setNextReadPosition (juce::int64 newPosition)
{
    source.setNextReadPosition (newPosition);
    position.store (newPosition);
}

void AudioSourceExtender::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (source.getNextReadPosition() < source.getTotalLength())
    {
        if (source.getNextReadPosition() != position.load())
            source.setNextReadPosition (position.load());
        source.getNextAudioBlock (info);
        position.store (source.getNextReadPosition());
        return;
    }
    info.clearActiveBufferRegion();
    position.fetch_add (info.numSamples);
}
