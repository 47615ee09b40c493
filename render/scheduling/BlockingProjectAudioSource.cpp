/*
 * Plays a project's rendered blocks in sequence, mixing each into the output layout together with
 * the embedded audio. A pull loads the block under the read position, mixes the part it needs and
 * moves on at block boundaries. The read position and block index must always describe the same
 * place, so seeking and releasing change both and drop the loaded block. Pitch points of audible
 * channels gather along the way until a seek or release discards them.
 */
#include "render/scheduling/BlockingProjectAudioSource.h"

#include "render/output/BlockIndex.h"
#include "render/scheduling/ProjectManager.h"

namespace LRS
{
BlockingProjectAudioSource::BlockingProjectAudioSource (ProjectManager& manager, int32_t outputLayout)
    : BaseProjectAudioSource (manager),
      mixingStage (getBlockLayout()),
      embeddedAudio (manager.getProject(), false, manager.getFormat().sampleRate)
{
    // Set in the body because it also reaches the embedded audio, which must be constructed by
    // then.
    setOutputLayout (outputLayout);
}

BlockingProjectAudioSource::~BlockingProjectAudioSource() = default;

void BlockingProjectAudioSource::setOutputLayout (int32_t code)
{
    // Both sources write into the same buffer, so they must agree on its layout.
    BaseProjectAudioSource::setOutputLayout (code);
    embeddedAudio.setOutputLayout (code);
}

void BlockingProjectAudioSource::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    embeddedAudio.prepareToPlay (samplesPerBlockExpected, sampleRate);
    takeTrackSnapshot();
    mixingStage.setTracks (getManager().getProject(), true);
    embeddedAudio.setTracks (true);
    // A failure from an earlier run must not mark the new one; the read position is left as it is.
    readFailed = false;
}

void BlockingProjectAudioSource::releaseResources()
{
    readPosition = 0;
    blockIndex = 0;
    resetBlocks();
    embeddedAudio.releaseResources();
}

void BlockingProjectAudioSource::resetBlocks()
{
    currentBlock.reset();
    pitchCollection.reset();
}

void BlockingProjectAudioSource::setNextReadPosition (juce::int64 newPosition)
{
    // Forwarded even when the position is unchanged here. The early return below then keeps the
    // loaded block and the collected pitch.
    embeddedAudio.setNextReadPosition (newPosition);
    if (newPosition == readPosition)
        return;
    resetBlocks();
    readPosition = newPosition;
    // Integer division finds the block: with blocks of 1000 samples, position 2500 gives index 2,
    // and the next pull starts at offset 500.
    blockIndex = clampToBlockIndex ((double) (newPosition / getBlockSize()));
}

// The reference points into the collection, so it is invalid after a seek or release, and later
// pulls may add points to it.
const std::vector<OutputBuffer::PitchPoint>& BlockingProjectAudioSource::getCollectedPitch (int channel) const
{
    if (pitchCollection == nullptr || channel < 0 || channel >= (int) pitchCollection->pitch.size())
        return noPitch;
    return pitchCollection->pitch[(size_t) channel];
}

bool BlockingProjectAudioSource::ensureCurrentBlock()
{
    if (currentBlock != nullptr)
        return true;
    currentBlock = readBlock (blockIndex, giveUp);
    currentBlockCollected = false;
    if (currentBlock == nullptr)
    {
        // The block stays null, so the next pull tries the same index again.
        readFailed = true;
        return false;
    }
    if (pitchCollection == nullptr)
    {
        // Sized by the first block read after a reset, then kept across the following blocks.
        pitchCollection = std::make_unique<Block>();
        pitchCollection->pitch.resize (currentBlock->pitch.size());
    }
    return true;
}

void BlockingProjectAudioSource::collectPitch()
{
    // Each block's points are collected once, however many pulls it takes to play it.
    if (currentBlockCollected)
        return;
    currentBlockCollected = true;
    const auto& audio = currentBlock->audio;
    if (audio.hasBeenCleared())
        return;
    // Silent channels contribute no points. Loudness is judged over the whole block, not just the
    // part being mixed.
    const auto numChannels = std::min (audio.getNumChannels(), (int) pitchCollection->pitch.size());
    for (int i = 0; i < numChannels; ++i)
        if (audio.getMagnitude (i, 0, audio.getNumSamples()) > audibleMagnitude)
            for (const auto& point : currentBlock->pitch[(size_t) i])
                insertSorted (pitchCollection->pitch[(size_t) i], point);
}

void BlockingProjectAudioSource::mixPart (juce::AudioBuffer<float>& buffer, int start, int offset, int numSamples)
{
    mixingStage.process (buffer, currentBlock->audio, start, offset, numSamples, getDestinationLayout (buffer));
    // Pulled for exactly the range just mixed, which keeps the embedded audio in step with the
    // read position.
    embeddedAudio.getNextAudioBlock ({ &buffer, start, numSamples });
    collectPitch();
}

void BlockingProjectAudioSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    // Cleared first, so whatever a failed read leaves unwritten is silence.
    info.buffer->clear (info.startSample, info.numSamples);
    const auto blockSize = getBlockSize();

    // Pulls longer than a block run through as many blocks as they need.
    for (int done = 0; done < info.numSamples;)
    {
        if (! ensureCurrentBlock())
            return;
        const auto offset = (int) (readPosition % blockSize);
        // With blocks of 1000, a pull of 300 at position 900 takes 100 samples at offset 900, then
        // 200 from the next block at offset 0.
        const auto n = std::min (info.numSamples - done, blockSize - offset);
        mixPart (*info.buffer, info.startSample + done, offset, n);
        readPosition += n;
        done += n;
        if (readPosition % blockSize == 0)
        {
            // Only the index moves here; the next block is read when samples are needed, so a pull
            // ending on the boundary does not wait for it.
            ++blockIndex;
            currentBlock.reset();
        }
    }
}
} // namespace LRS
