// The export source of a project: the same mix as playback (rendered singing and the audio
// files on tracks, no metronome), read synchronously on the pulling thread, and the rendered
// pitch of every track collected wherever its audio is audible. It reads a snapshot of the track
// list taken when it is prepared, so tracks added or removed during an export change nothing.
// Everything runs on the pulling thread, except prepareToPlay (the thread that starts the export)
// and model events to the embedded audio source (message thread).
#pragma once

#include "render/output/EmbeddedAudioSource.h"
#include "render/output/TrackMixingStage.h"
#include "render/scheduling/BaseProjectAudioSource.h"

namespace LRS
{
class BlockingProjectAudioSource : public BaseProjectAudioSource
{
public:
    BlockingProjectAudioSource (ProjectManager& manager, int32_t outputLayout);
    ~BlockingProjectAudioSource() override;

    // Takes the track snapshot and the mixer settings of this moment.
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    void setNextReadPosition (juce::int64 newPosition) override;
    juce::int64 getNextReadPosition() const override { return readPosition; }
    juce::int64 getTotalLength() const override { return (juce::int64) getNumBlocks() * getBlockSize(); }
    bool isLooping() const override { return false; }

    void setOutputLayout (int32_t code) override;

    void resetBlocks();
    // The sorted pitch collected for one channel of the project block; track t's is channel t * C.
    const std::vector<OutputBuffer::PitchPoint>& getCollectedPitch (int channel) const;
    // Asked while a read waits for rendering; true makes the read give up. Set before pulling.
    void setGiveUp (std::function<bool()> shouldGiveUp) { giveUp = std::move (shouldGiveUp); }
    // Whether a read gave up (the source is being torn down, or the give-up test said so).
    bool wasAborted() const noexcept { return readFailed; }

    EmbeddedAudioSource& getEmbeddedAudioSource() noexcept { return embeddedAudio; }

    // A block is audible for the pitch collection where a channel exceeds this magnitude.
    static constexpr float audibleMagnitude = 0.001f;

private:
    using Block = ProjectOutputReader::ProjectBlock;

    bool ensureCurrentBlock();
    void mixPart (juce::AudioBuffer<float>& buffer, int start, int offset, int numSamples);
    void collectPitch();

    juce::int64 readPosition = 0;
    int32_t blockIndex = 0;
    TrackMixingStage mixingStage;
    EmbeddedAudioSource embeddedAudio;
    std::unique_ptr<Block> currentBlock;
    std::unique_ptr<Block> pitchCollection;
    bool currentBlockCollected = false;
    bool readFailed = false;
    std::function<bool()> giveUp;
    const std::vector<OutputBuffer::PitchPoint> noPitch;
};
} // namespace LRS
