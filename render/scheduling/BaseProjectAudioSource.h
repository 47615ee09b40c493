// What the playback and the export sources of a project share: the reader of rendered blocks and
// the channel layout the mix is written in. The layout is set before the source is pulled.
#pragma once

#include "render/scheduling/ProjectOutputReader.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace LRS
{
class BaseProjectAudioSource : public juce::PositionableAudioSource, public ProjectOutputReader
{
public:
    static constexpr int32_t defaultLayout = 0x20000011;

    explicit BaseProjectAudioSource (ProjectManager& manager) : ProjectOutputReader (manager) {}

    virtual void setOutputLayout (int32_t code)
    {
        outputLayoutCode = code;
        layoutSet = true;
    }

    // The layout written: the one set, else a mono or stereo mix by the buffer's channels.
    int32_t getDestinationLayout (const juce::AudioBuffer<float>& buffer) const noexcept
    {
        return layoutSet ? outputLayoutCode : (buffer.getNumChannels() == 1 ? 0x10000011 : 0x20000011);
    }

    // The source layout of a reader's blocks: mono groups of one or two layers per track.
    int32_t getBlockLayout() const noexcept { return getChannelsPerTrack() == 1 ? 0x10000012 : 0x10000022; }

protected:
    int32_t outputLayoutCode = defaultLayout;
    bool layoutSet = false;
};
} // namespace LRS
