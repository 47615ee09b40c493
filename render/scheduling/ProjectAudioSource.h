// The playback source of a project: a producer on "SharedLoaderThread" reads rendered blocks
// ahead into a lock-free queue, and the audio callback only takes finished blocks from it, mixes
// them with the track settings, the audio files placed on tracks and the metronome, and hands
// played blocks back through a second queue for the producer to free. So the callback never waits
// for rendering and never frees memory.
// Threads: getNextAudioBlock on the audio thread (under the consumer lock); useTimeSlice on the
// loader thread (queue work under the producer lock); seeks, async refreshes and model events on
// the message thread. A slice never waits for rendering: it holds the thread's callback lock,
// which a restart of playback on the message thread waits for, and rendering may wait for the
// message thread. A block not rendered yet is looked for again once the project says a block may
// have become readable, which wakes the loader, even while its slice runs (TimeSliceWake). A seek
// takes the consumer lock, then the producer lock, and wakes the loader too; the producer never
// takes the consumer lock, the callback never the producer's.
// The length is published atomically (by the loader thread and by seeks), so asking for it takes
// no lock on the audio thread.
#pragma once

#include "render/output/BlockQueue.h"
#include "render/output/EmbeddedAudioSource.h"
#include "render/output/MetronomeAudioSource.h"
#include "render/output/TrackMixingStage.h"
#include "render/scheduling/BaseProjectAudioSource.h"
#include "render/scheduling/ProjectManager.h"
#include "render/scheduling/TimeSliceWake.h"

#include <juce_events/juce_events.h>

namespace LRS
{
class ProjectAudioSource : public BaseProjectAudioSource,
                           private ProjectManager::BlockReader,
                           private juce::TimeSliceClient,
                           private juce::AsyncUpdater
{
public:
    static constexpr int fadeLength = 32;

    // Whatever plays the source: told on the message thread just before the source goes, so
    // that it lets go of the source first.
    class Player
    {
    public:
        virtual ~Player() = default;
        virtual void sourceGoing (ProjectAudioSource& source) = 0;
    };

    // A block not rendered yet is looked for again when the project says one may have become
    // readable, and after this long whatever it says.
    static constexpr int defaultRenderWaitMs = 100;

    // bufferCapacity: the setting "playbackBufferCapacity"; at least 2 blocks are read ahead.
    explicit ProjectAudioSource (ProjectManager& manager, int bufferCapacity = 4, int renderWaitMs = defaultRenderWaitMs);
    ~ProjectAudioSource() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    void setNextReadPosition (juce::int64 newPosition) override;
    juce::int64 getNextReadPosition() const override { return readPosition.load(); }
    // While recording the metronome's length, so playback runs on past the rendered material;
    // otherwise the material's length as last published (at most one loader pause old). Any
    // thread, without a lock.
    juce::int64 getTotalLength() const override;
    // The end of the rendered material now, whatever the recording flag says; takes the render
    // manager's lock, so never on the audio thread.
    juce::int64 getRenderedLength() const { return (juce::int64) getNumBlocks() * getBlockSize(); }
    bool isLooping() const override { return false; }
    void setLooping (bool) override {}

    void setOutputLayout (int32_t code) override;

    // The settings "metronomeEnabled" and "metronomeAlwaysOn"; applied by updateMetronomeEnabled.
    void setMetronomeSettings (bool enabled, bool alwaysOn);
    void updateMetronomeEnabled();

    int getQueueThreshold() const noexcept { return queueThreshold; }
    int getNumQueuedBlocks() const { return (int) readyQueue.sizeEstimate(); }
    EmbeddedAudioSource& getEmbeddedAudioSource() noexcept { return embeddedAudio; }
    MetronomeAudioSource& getMetronome() noexcept { return metronome; }

    // Reads and queues one block when it is rendered; what the loader thread does when the queue
    // has room. False while the block is not rendered yet: nothing was read then.
    bool produceBlock();

    void addPlayer (Player* player) { players.add (player); }
    void removePlayer (Player* player) { players.remove (player); }

private:
    using Block = ProjectOutputReader::ProjectBlock;

    struct LoaderThread : juce::TimeSliceThread
    {
        LoaderThread() : juce::TimeSliceThread ("SharedLoaderThread") { startThread(); }
        ~LoaderThread() override { stopThread (-1); } // slices end on their own; never killed
    };

    int useTimeSlice() override;
    void handleAsyncUpdate() override;
    void blocksMayBeReadable() override;

    void mixBlock (juce::AudioBuffer<float>& buffer, const Block& block, int start, int offset, int numSamples);
    void applyFadeIn (juce::AudioBuffer<float>& buffer, int start, int numSamples);
    // Callers hold the consumer and producer locks.
    void flushQueues();
    void publishLength() { publishedLength.store (getRenderedLength()); }

    std::atomic<bool> active { false };
    std::atomic<bool> prepared { false }; // between prepareToPlay and releaseResources
    std::atomic<juce::int64> readPosition { 0 };
    std::atomic<int32_t> consumerBlockIndex { 0 };
    std::atomic<int32_t> producerBlockIndex { 0 };
    std::atomic<int32_t> fadeCounter { 0 };
    std::atomic<bool> waitForPreRoll { false };
    // Counts seeks, so that a block read for a position given up meanwhile is dropped.
    std::atomic<uint32_t> seekCount { 0 };
    juce::SpinLock producerLock, consumerLock;
    const int queueThreshold;
    BlockQueue<Block> readyQueue;
    BlockQueue<Block> recycleQueue;
    TrackMixingStage mixingStage;
    EmbeddedAudioSource embeddedAudio;
    MetronomeAudioSource metronome;
    std::atomic<bool> metronomeSetting { false }, metronomeAlwaysOn { false };
    std::atomic<juce::int64> publishedLength { 0 };
    juce::ListenerList<Player> players;
    const int renderWaitMs;
    juce::SharedResourcePointer<LoaderThread> loaderThread;
    TimeSliceWake loaderWake { *loaderThread, *this };
};
} // namespace LRS
