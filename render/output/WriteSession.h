// Carries one continuous stream of rendered blocks from a render job into an output buffer,
// joining it to the audio rendered before: a lag-matched crossfade at the start, and a warped
// splice into the older audio after the end. Sessions on one buffer keep out of each other's
// way with session marks. Used by the render job's thread only.
#pragma once

#include "render/output/OutputBuffer.h"

namespace LRS
{
class OutputBuffer::WriteSession
{
public:
    // What a budgeted store did.
    enum class WriteResult
    {
        stored,
        ended, // the session has ended: its mark is gone or its block no longer exists
        busy   // another session is in the way beyond the budget; call again with the same block
    };

    ~WriteSession();

    int getCurrentBlock() const noexcept { return currentBlock; }
    juce::String getLabel() const { return "WriteSession " + juce::String (firstBlock); }
    bool isFinished() const noexcept { return finished; }

    // previous is the block for first - 1, first the block for the first index; both change.
    // False: waited beyond the budget, nothing happened. True: done; finishedOut tells whether
    // the session ended without writing.
    bool begin (Block& previous, Block& first, bool& finishedOut, int budgetMs);
    bool beginBlocking (Block& previous, Block& first);

    // Stores the next block, waiting on the other sessions at most the budget. A stored block's
    // content moves into the buffer (the block is left empty); busy leaves it as it was.
    WriteResult writeNext (Block& block, int budgetMs);
    // The unbudgeted form: false when the session has ended instead.
    bool writeNext (Block& block);

    bool end (Block& last, juce::OwnedArray<Block>& trailing, bool& finishedOut, int budgetMs);
    bool endBlocking (Block& last, juce::OwnedArray<Block>& trailing);

    // Exposed for tests: the lag search of the start and the splice of the end.
    static int findStartLag (const Block& stored, const Block& previous, const Block& first, int window);
    static int spliceTail (juce::AudioBuffer<float>& oldAudio, const juce::AudioBuffer<float>& newAudio,
                           int searchRange, int window);

private:
    friend class OutputBuffer;
    WriteSession (std::shared_ptr<OutputBuffer> target, int first);

    int lockRange (int start, int end);
    void unlockRange (int start, int end);
    void waitStep();
    // Waits a step unless the budget is spent; false when it is.
    bool waitWithinBudget (int& budgetMs);
    void wakeSessions();

    bool beginAtFirstBlock (Block& first);
    void spliceStart (Block& previous, Block& first, int heldEnd);
    void storeCarried (Block& block);
    bool endInRange (Block& last, juce::OwnedArray<Block>& trailing, int heldEnd);
    void mergeTrailing (juce::OwnedArray<Block>& trailing, int heldBlocks);

    std::shared_ptr<OutputBuffer> buffer;
    bool started = false;
    bool finished = false;
    int currentBlock;
    const int firstBlock;
    const int B, R, N, C;
    std::unique_ptr<juce::AudioBuffer<float>> carriedAudio;
    std::unique_ptr<Block> carriedBlock;

    JUCE_DECLARE_NON_COPYABLE (WriteSession)
};
} // namespace LRS
