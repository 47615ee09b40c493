// The rendered output of one note-group reference (audio, rendered pitch, phoneme marks) held in
// fixed blocks. Written only through write sessions, which splice new renders onto what was
// rendered before; readers copy whole blocks and get silence for blocks not rendered yet.
// Any thread: block content is guarded by the slot locks, the block count by the resize lock,
// the session marks by the marks lock and the listener list by its own lock, taken in that order.
#pragma once

#include "render/output/BlockSpillFile.h"
#include "render/output/BroadcastedWait.h"
#include "render/output/RenderMemoryBudget.h"
#include "render/output/RenderRecords.h"
#include "render/output/SlotLockTable.h"

#include <memory>
#include <vector>

namespace LRS
{
class MemoryOutputBuffer;

class OutputBuffer
{
public:
    struct Format
    {
        int32_t kind = 0; // 0: a memory buffer, the only kind
        int32_t blockSize = 11025;
        int32_t sampleRate = 44100;
        int32_t numChannels = 2;
    };

    using Block = RenderBlock;
    using PitchPoint = LRS::PitchPoint;
    using PhonemeMark = LRS::PhonemeMark;

    // Told of stored blocks and of added or removed blocks, on the thread that caused it.
    class Listener
    {
    public:
        virtual ~Listener();
        virtual void samplesWritten (int /*firstBlock*/, int /*endBlock*/) {}
        virtual void rangeInvalidated (int /*firstBlock*/, int /*endBlock*/) {}

    protected:
        // For a listener whose callbacks use its own members: called first in its destructor, it
        // waits for a callback in progress on another thread, and none comes after.
        void stopListening();

    private:
        friend class OutputBuffer;
        std::shared_ptr<OutputBuffer> buffer;
    };

    class WriteSession;

    // Null for a kind other than 0.
    static std::shared_ptr<OutputBuffer> create (const Format& format);

    virtual ~OutputBuffer();

    int getNumBlocks() const { return slotLocks.getNumSlots(); }
    int getBlockSize() const noexcept { return blockSize; }
    int getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return numChannels; }
    int getSpliceWindow() const noexcept { return spliceWindow; }

    // May wait while readers or writers hold blocks being removed.
    void setNumBlocks (int count);
    // A copy of the block; silence for a block never stored or out of range.
    std::unique_ptr<Block> readBlock (int index);
    // Makes a block the right size for the renderer to fill, keeping a correctly sized buffer.
    void prepareBlock (Block& block) const;
    std::unique_ptr<WriteSession> createWriteSession (int firstBlock);

    void addListener (Listener* listener);
    void notifySamplesWritten (int firstBlock, int endBlock);

    // Storage, called only while holding the block's slot (read hold to load, write to store).
    virtual void resizeStorage (int oldCount, int newCount) = 0;
    virtual void storeBlock (int index, const Block& block) = 0;
    // As storeBlock, but may take the block's content instead of copying it (a block rendered
    // once and then dropped need not be copied).
    virtual void moveBlockIn (int index, Block& block) { storeBlock (index, block); }
    virtual void storeAudio (int index, const juce::AudioBuffer<float>& audio) = 0;
    virtual void loadBlock (int index, Block& out) = 0;
    // Whether a further block has nowhere to go: a renderer pauses until it has.
    virtual bool isOutOfRoom() const { return false; }
    // Tries to move one block held in memory to disk; true when one went.
    virtual bool makeRoom() { return false; }

protected:
    explicit OutputBuffer (const Format& format);
    SlotLockTable& getSlotLocks() noexcept { return slotLocks; }

private:
    friend class WriteSession;

    void removeListener (Listener* listener);
    bool isMarkSet (int index) const; // callers hold the marks lock
    void setMark (int index, bool value);

    std::weak_ptr<OutputBuffer> self;
    const int blockSize, sampleRate, numChannels, spliceWindow;
    juce::CriticalSection resizeLock;
    SlotLockTable slotLocks;
    std::vector<uint8_t> sessionMarks;
    juce::SpinLock marksLock;
    BroadcastedWait sessionWait;
    juce::ListenerList<Listener, juce::Array<Listener*, juce::CriticalSection>> listeners;

    JUCE_DECLARE_NON_COPYABLE (OutputBuffer)
};

// The output buffer that keeps its blocks in memory while the shared render memory budget
// allows, and writes the others to a spill file of its own. The blocks lock guards the list of
// entries and the budget charged for them, not the content of the blocks.
class MemoryOutputBuffer final : public OutputBuffer
{
public:
    using WriteSession = OutputBuffer::WriteSession;

    explicit MemoryOutputBuffer (const Format& format, RenderMemoryBudget& budget = RenderMemoryBudget::getInstance())
        : OutputBuffer (format), budget (budget) {}
    ~MemoryOutputBuffer() override;

    void resizeStorage (int oldCount, int newCount) override;
    void storeBlock (int index, const Block& block) override;
    void moveBlockIn (int index, Block& block) override;
    void storeAudio (int index, const juce::AudioBuffer<float>& audio) override;
    void loadBlock (int index, Block& out) override;
    bool isOutOfRoom() const override { return budget.isOutOfRoom(); }
    bool makeRoom() override;

    // The bytes of this buffer's blocks held in memory, and those its spill file takes on disk.
    size_t getBytesInMemory() const;
    int64_t getBytesOnDisk() const;

private:
    struct Entry
    {
        std::unique_ptr<Block> block; // in memory, charged to the budget
        size_t bytes = 0;             // charged for this entry
        BlockSpillFile::Record spilled;
    };

    // Puts the block in its slot, in memory while the budget allows, else on disk; the block it
    // replaces gives its storage back to the pool.
    void replaceBlock (int index, std::unique_ptr<Block> block);
    // Writes the block to the spill file; false when there is none or the disk refused.
    bool spill (const Block& block, BlockSpillFile::Record& record);
    void releaseEntry (Entry& entry);

    RenderMemoryBudget& budget;
    mutable juce::CriticalSection blocksLock;
    std::vector<Entry> entries;
    std::unique_ptr<BlockSpillFile> spillFile; // made when first needed
    bool spillFileFailed = false;
};
} // namespace LRS
