// A render job that writes its output into an output buffer through a write session. Its render
// step is the write state machine: open a session, start it with two blocks, store block after
// block, and end it with the last block and five trailing ones; producing the blocks is left to
// four hooks. Stepped by one scheduler thread at a time.
#pragma once

#include "render/output/WriteSession.h"
#include "render/scheduling/RenderJob.h"

namespace LRS
{
class WSRenderJob : public RenderJob
{
public:
    WSRenderJob (JobManager* owner, std::shared_ptr<OutputBuffer> buffer, Scheduler::Key initialKey, juce::Range<int> chunks);
    ~WSRenderJob() override;

    static constexpr int writeBudgetMs = 10;
    static constexpr int trailingBlockCount = 5;
    // While the output buffer has no room, how often the job tries to make some.
    static constexpr int roomRetryMs = 250;

protected:
    bool renderStep (bool final) override;

    virtual void prepareToRender (int /*blockSize*/, int /*sampleRate*/) {}
    virtual void produce (bool /*final*/) {}
    virtual int availableBlocks() { return 0; }
    virtual std::unique_ptr<OutputBuffer::Block> takeBlock() = 0;
    // Rendering paused for want of room, once each time it does.
    virtual void reportPaused() {}

    // A block of the buffer's size for an engine to fill whole (its samples are left as they
    // were), and the way back for blocks the job is done with: their storage serves the next ones.
    std::unique_ptr<OutputBuffer::Block> newBlock() const;
    static void dropBlock (std::unique_ptr<OutputBuffer::Block>& block);

    std::shared_ptr<OutputBuffer> outputBuffer;

private:
    enum WriteState : int16_t
    {
        noSession = 0,
        collectingFirstBlocks = 1,
        starting = 2,
        writing = 3,
        collectingLastBlocks = 4,
        ending = 5,
        done = 6
    };

    // One production step, unless that many blocks are ready already.
    void produceUntil (int blocks, bool final);
    void dropTrailingBlocks();
    // Marks the pool group active while another session keeps this one from going on.
    bool waitingForOtherSession();
    // True, after trying to make room or waiting a while, when no further block has anywhere to go.
    bool pausedForRoom();

    std::unique_ptr<OutputBuffer::WriteSession> session;
    std::unique_ptr<OutputBuffer::Block> firstBlock, blockBefore, lastBlock;
    juce::OwnedArray<OutputBuffer::Block> trailingBlocks;
    std::unique_ptr<OutputBuffer::Block> heldBlock; // taken, waiting for another session to move on
    int16_t writeState = noSession;
    bool paused = false;
};
} // namespace LRS
