/*
 * Moves rendered blocks from the producing hooks into a write session, one short step per
 * renderStep call. Blocks pass from takeBlock into members that hold them across steps, then to
 * the session, and back to RenderBlockPool once the session has accepted them. writeState
 * remembers where the next call resumes, so a step that lacks blocks, room or its turn simply
 * returns false. A step returns true when the session's current block has moved on or the session
 * is over.
 */
#include "render/scheduling/WSRenderJob.h"

#include "render/output/RenderBlockPool.h"

namespace LRS
{
WSRenderJob::WSRenderJob (JobManager* owner, std::shared_ptr<OutputBuffer> buffer, Scheduler::Key initialKey, juce::Range<int> chunks)
    : RenderJob (owner, initialKey, chunks), outputBuffer (std::move (buffer))
{
}

WSRenderJob::~WSRenderJob()
{
    // The job may go in any state, so each holder is emptied here. The session goes last, while
    // this job's outputBuffer still keeps the buffer alive.
    dropTrailingBlocks();
    dropBlock (heldBlock);
    dropBlock (lastBlock);
    dropBlock (blockBefore);
    dropBlock (firstBlock);
    session.reset();
}

// The writing state takes its next block only when heldBlock is null, so the pointer has to come
// back from here empty.
void WSRenderJob::dropBlock (std::unique_ptr<OutputBuffer::Block>& block)
{
    RenderBlockPool::getInstance().giveBack (std::move (block));
}

void WSRenderJob::dropTrailingBlocks()
{
    // removeAndReturn takes the block out of the owned array without deleting it, and going from
    // the end leaves no elements to shift.
    for (int i = trailingBlocks.size(); --i >= 0;)
        RenderBlockPool::getInstance().giveBack (std::unique_ptr<OutputBuffer::Block> (trailingBlocks.removeAndReturn (i)));
}

std::unique_ptr<OutputBuffer::Block> WSRenderJob::newBlock() const
{
    // Not zeroed: an engine's readSamples writes every sample, and zeroing the block first
    // would double the memory traffic of storing the render.
    auto block = std::make_unique<OutputBuffer::Block>();
    RenderBlockPool::getInstance().takeStorage (block->audio, outputBuffer->getNumChannels(), outputBuffer->getBlockSize());
    return block;
}

// At most one produce call is made, which may leave too few blocks, so callers count again
// afterwards and otherwise stay in their state.
void WSRenderJob::produceUntil (int blocks, bool final)
{
    // Output waits in the producer until it is taken: producing further ahead only grows it.
    if (availableBlocks() < blocks)
        produce (final);
}

bool WSRenderJob::waitingForOtherSession()
{
    // writeState and the held blocks are left as they are, so a later step repeats the same
    // session call with the same blocks.
    membership.setActive (true);
    return false;
}

bool WSRenderJob::pausedForRoom()
{
    if (! outputBuffer->isOutOfRoom())
    {
        paused = false;
        return false;
    }
    // exchange yields the old flag, so only the first step of a pause reports it; the flag is
    // cleared once there is room.
    if (! std::exchange (paused, true))
        reportPaused();
    if (! outputBuffer->makeRoom())
        sleepUnlessExiting (roomRetryMs);
    // Even after room was made this step ends, and the next one asks the buffer again.
    return true;
}

bool WSRenderJob::renderStep (bool final)
{
    const auto blockAtStart = session != nullptr ? session->getCurrentBlock() : -1;
    const auto completed = [&] { return session != nullptr && session->getCurrentBlock() != blockAtStart; };

    if (writeState == noSession)
    {
        session.reset();
        session = outputBuffer->createWriteSession (getNextChunk());
        prepareToRender (outputBuffer->getBlockSize(), outputBuffer->getSampleRate());
        writeState = collectingFirstBlocks;
        return false;
    }
    // A final request that comes before writing has begun waits: the first two blocks are still
    // collected and started, and a later step switches here.
    if (final && writeState == writing)
        writeState = collectingLastBlocks;
    // Blocks already rendered are stored; no new one is made while it would have nowhere to go.
    if ((writeState == collectingFirstBlocks || (writeState == writing && heldBlock == nullptr)) && pausedForRoom())
        return false;

    switch (writeState)
    {
        case collectingFirstBlocks:
            produceUntil (2, final);
            if (availableBlocks() > 1)
            {
                // The order of the takes matters: the earlier block becomes blockBefore, the later
                // one firstBlock.
                blockBefore = takeBlock();
                firstBlock = takeBlock();
                writeState = blockBefore != nullptr && firstBlock != nullptr ? starting : collectingFirstBlocks;
            }
            return false;

        case starting:
        {
            bool finished = false;
            if (! session->begin (*blockBefore, *firstBlock, finished, writeBudgetMs))
                return waitingForOtherSession();
            dropBlock (blockBefore);
            dropBlock (firstBlock);
            membership.setActive (false);
            markOutputDone();
            if (finished)
            {
                writeState = done;
                return true;
            }
            writeState = writing;
            return completed();
        }

        case writing:
        {
            if (heldBlock == nullptr)
                produceUntil (1, final);
            if (heldBlock == nullptr && availableBlocks() >= 1)
                heldBlock = takeBlock();
            if (heldBlock == nullptr)
                return completed();

            // A busy session leaves heldBlock in place, and the next step offers it again without
            // producing or taking another.
            switch (session->writeNext (*heldBlock, writeBudgetMs))
            {
                case OutputBuffer::WriteSession::WriteResult::busy:
                    return waitingForOtherSession();
                case OutputBuffer::WriteSession::WriteResult::ended:
                    dropBlock (heldBlock);
                    membership.setActive (false);
                    writeState = done;
                    return true;
                case OutputBuffer::WriteSession::WriteResult::stored:
                    break;
            }
            dropBlock (heldBlock);
            membership.setActive (false);
            return completed();
        }

        case collectingLastBlocks:
            produceUntil (trailingBlockCount, final);
            if (availableBlocks() >= trailingBlockCount)
            {
                // A block still held from the writing state was taken before those waiting in the
                // producer, so it has to go first.
                lastBlock = heldBlock != nullptr ? std::move (heldBlock) : takeBlock();
                while (lastBlock != nullptr && trailingBlocks.size() < trailingBlockCount)
                {
                    auto block = takeBlock();
                    if (block == nullptr)
                        break;
                    // The owned array takes over the released pointer.
                    trailingBlocks.add (block.release());
                }
                if (lastBlock != nullptr)
                    writeState = ending;
            }
            return false;

        case ending:
        {
            bool finished = false;
            if (! session->end (*lastBlock, trailingBlocks, finished, writeBudgetMs))
                return waitingForOtherSession();
            dropBlock (lastBlock);
            dropTrailingBlocks();
            membership.setActive (false);
            writeState = done; // written or not, the session is over
            return true;
        }

        default:
            // Once done, further steps report true and leave the session alone.
            return true;
    }
}
} // namespace LRS
