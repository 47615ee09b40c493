/*
 * Stores rendered blocks by index and hands out copies of them, in memory while a budget allows
 * and in a spill file beyond it. Two levels of locking work together: a slot lock per index covers
 * a block's content during a read or write, while blocksLock covers the entry table and is held
 * only briefly, never during disk access. The store methods all end in replaceBlock, which decides
 * between memory and disk; loadBlock looks in memory first, then on disk, and otherwise yields an
 * empty block. Displaced blocks go back to the RenderBlockPool.
 */
#include "render/output/OutputBuffer.h"

#include "render/output/RenderBlockPool.h"
#include "render/output/WriteSession.h"

namespace LRS
{
OutputBuffer::Listener::~Listener()
{
    stopListening();
}

// The listener shares ownership of the buffer, so it unregisters before letting go: the reset may
// destroy the buffer.
void OutputBuffer::Listener::stopListening()
{
    if (buffer != nullptr)
        buffer->removeListener (this);
    buffer.reset();
}

// Yields null for any format kind other than 0. The self reference can only be set once a shared
// pointer exists, and both createWriteSession and addListener depend on it.
std::shared_ptr<OutputBuffer> OutputBuffer::create (const Format& format)
{
    if (format.kind != 0)
        return nullptr;

    std::shared_ptr<OutputBuffer> buffer = std::make_shared<MemoryOutputBuffer> (format);
    buffer->self = buffer;
    return buffer;
}

OutputBuffer::OutputBuffer (const Format& format)
    : blockSize (format.blockSize),
      sampleRate (format.sampleRate),
      numChannels (format.numChannels),
      spliceWindow (juce::jmin (format.blockSize, 1024))
{
}

OutputBuffer::~OutputBuffer()
{
    const juce::ScopedLock sl (resizeLock);
    slotLocks.setNumSlots (0);
}

void OutputBuffer::setNumBlocks (int count)
{
    const juce::ScopedLock sl (resizeLock);
    count = juce::jmax (0, count);
    const auto old = slotLocks.getNumSlots();
    if (count == old)
        return;

    // Marks have a lock of their own, held just for the resize.
    const auto resizeMarks = [this, count] {
        const juce::SpinLock::ScopedLockType marks (marksLock);
        sessionMarks.resize ((size_t) count, 0);
    };

    if (count > old)
    {
        // Growing adds the slots last, so an index can be locked only once its mark and storage
        // exist. Shrinking runs the other way round and withdraws the slots first.
        resizeMarks();
        resizeStorage (old, count);
        slotLocks.setNumSlots (count);
    }
    else
    {
        slotLocks.setNumSlots (count);
        resizeStorage (old, count);
        resizeMarks();
    }

    // Covers the blocks that were added or removed: going from 10 to 6, or from 6 to 10, reports 6
    // to 10. The listeners run with resizeLock held, so they must not wait for a thread that needs
    // it.
    const auto first = juce::jmin (old, count), end = juce::jmax (old, count);
    listeners.call ([first, end] (Listener& listener) { listener.rangeInvalidated (first, end); });
}

// Never returns null: an index that can't be locked gives a silent block in the buffer's format.
// The result is a copy, which the caller may keep after the slot is unlocked.
std::unique_ptr<OutputBuffer::Block> OutputBuffer::readBlock (int index)
{
    const auto locked = index >= 0 && slotLocks.lockRead (index);
    auto block = std::make_unique<Block>();
    if (locked)
    {
        loadBlock (index, *block);
        slotLocks.unlockRead (index);
    }
    else if (blockSize != 0 && numChannels != 0)
    {
        block->audio.setSize (numChannels, blockSize);
        block->audio.clear();
        // The zeros have to count as real audio here, because storeBlock and moveBlockIn leave out
        // audio whose clear flag is set.
        block->audio.setNotClear();
    }
    return block;
}

void OutputBuffer::prepareBlock (Block& block) const
{
    // Storage of the right shape is reused with its samples untouched; only newly taken storage is
    // cleared.
    if (block.audio.getNumChannels() != numChannels || block.audio.getNumSamples() != blockSize)
    {
        RenderBlockPool::getInstance().takeStorage (block.audio, numChannels, blockSize);
        block.audio.clear();
    }
    block.pitchPoints.clearQuick();
    block.pitchPoints.minimiseStorageOverheads();
    block.phonemeMarks.clearQuick();
    block.phonemeMarks.minimiseStorageOverheads();
}

// The session is given a shared reference, so the buffer must come from create; the assertion
// catches one that has no owner.
std::unique_ptr<OutputBuffer::WriteSession> OutputBuffer::createWriteSession (int firstBlock)
{
    auto shared = self.lock();
    jassert (shared != nullptr);
    return std::unique_ptr<WriteSession> (new WriteSession (std::move (shared), firstBlock));
}

// Keeps the buffer alive until stopListening. A listener follows one buffer at a time, since this
// overwrites the reference through which it unregisters.
void OutputBuffer::addListener (Listener* listener)
{
    listener->buffer = self.lock();
    listeners.add (listener);
}

void OutputBuffer::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void OutputBuffer::notifySamplesWritten (int firstBlock, int endBlock)
{
    listeners.call ([firstBlock, endBlock] (Listener& listener) { listener.samplesWritten (firstBlock, endBlock); });
}

// An index out of range reads as not set. Neither this nor setMark locks, while setNumBlocks
// resizes the marks under marksLock, so callers that can overlap with a resize must hold that
// lock.
bool OutputBuffer::isMarkSet (int index) const
{
    return index >= 0 && index < (int) sessionMarks.size() && sessionMarks[(size_t) index] != 0;
}

void OutputBuffer::setMark (int index, bool value)
{
    if (index < 0)
        return;
    if (index >= (int) sessionMarks.size())
        sessionMarks.push_back (value ? 1 : 0);
    else
        sessionMarks[(size_t) index] = value ? 1 : 0;
}

//==============================================================================
namespace
{
// The figure charged to the budget. Two channels of 4800 samples count 38400 bytes, plus the pitch
// points and marks; a block stored without audio costs only the latter two.
size_t bytesInMemory (const OutputBuffer::Block& block)
{
    auto bytes = (size_t) block.audio.getNumChannels() * (size_t) block.audio.getNumSamples() * sizeof (float)
                 + (size_t) block.pitchPoints.size() * sizeof (PitchPoint);
    for (const auto& mark : block.phonemeMarks)
        bytes += sizeof (PhonemeMark) + mark.text.getNumBytesAsUTF8();
    return bytes;
}
} // namespace

// Returns the blocks, the budget charge and the spill records here, as the base destructor can no
// longer reach this class's override.
MemoryOutputBuffer::~MemoryOutputBuffer()
{
    resizeStorage (0, 0);
}

// Expects blocksLock to be held. Zeroing the byte count keeps a second call from releasing the
// same charge twice.
void MemoryOutputBuffer::releaseEntry (Entry& entry)
{
    budget.release (std::exchange (entry.bytes, 0));
    if (spillFile != nullptr)
        spillFile->release (entry.spilled);
}

void MemoryOutputBuffer::resizeStorage (int, int newCount)
{
    // Blocks are collected under the lock and handed to the pool after it, so other threads don't
    // wait for that.
    std::vector<std::unique_ptr<Block>> removed;
    {
        const juce::ScopedLock sl (blocksLock);
        const auto count = (size_t) juce::jmax (0, newCount);
        for (auto i = count; i < entries.size(); ++i)
        {
            removed.push_back (std::move (entries[i].block));
            releaseEntry (entries[i]);
        }
        entries.resize (count);
    }
    for (auto& block : removed)
        RenderBlockPool::getInstance().giveBack (std::move (block));
}

void MemoryOutputBuffer::storeBlock (int index, const Block& source)
{
    auto copy = std::make_unique<Block>();
    // Audio flagged as clear is stored with no channels at all; loadBlock expands it to full-size
    // silence again.
    if (! source.audio.hasBeenCleared())
    {
        RenderBlockPool::getInstance().takeStorage (copy->audio, source.audio.getNumChannels(), source.audio.getNumSamples());
        copy->audio.makeCopyOf (source.audio, true);
    }
    copy->pitchPoints = source.pitchPoints;
    copy->phonemeMarks = source.phonemeMarks;
    copy->setWriteTimeNow();

    replaceBlock (index, std::move (copy));
}

// Takes the content by swapping, without copying samples. The source is left with empty lists and,
// unless its audio was flagged clear, an empty audio buffer.
void MemoryOutputBuffer::moveBlockIn (int index, Block& source)
{
    auto moved = std::make_unique<Block>();
    if (! source.audio.hasBeenCleared())
        std::swap (moved->audio, source.audio);
    moved->pitchPoints.swapWith (source.pitchPoints);
    moved->phonemeMarks.swapWith (source.phonemeMarks);
    moved->setWriteTimeNow();

    replaceBlock (index, std::move (moved));
}

bool MemoryOutputBuffer::spill (const Block& block, BlockSpillFile::Record& record)
{
    {
        const juce::ScopedLock sl (blocksLock);
        // The file is created on first need. A failure is remembered so that not every block
        // retries it; makeRoom clears the flag.
        if (spillFile == nullptr && ! spillFileFailed)
        {
            spillFile = BlockSpillFile::create (BlockSpillFile::getDefaultFolder());
            spillFileFailed = spillFile == nullptr;
        }
    }
    // The caller holds the block's slot: nobody else reads or writes this record meanwhile.
    return spillFile != nullptr && spillFile->write (block, record);
}

// Expects the caller to hold the slot for writing, because the lock is dropped during the disk
// write. A block still non-null after the first section is one that the budget turned down.
void MemoryOutputBuffer::replaceBlock (int index, std::unique_ptr<Block> block)
{
    const auto bytes = bytesInMemory (*block);
    std::unique_ptr<Block> replaced;
    BlockSpillFile::Record record;
    {
        const juce::ScopedLock sl (blocksLock);
        if (index < 0 || index >= (int) entries.size())
        {
            replaced = std::move (block); // a block out of range is dropped
        }
        else if (auto& entry = entries[(size_t) index]; budget.tryExchange (entry.bytes, bytes))
        {
            replaced = std::exchange (entry.block, std::move (block));
            entry.bytes = bytes;
            // The copy on disk is outdated once the new block is in memory.
            if (spillFile != nullptr)
                spillFile->release (entry.spilled);
        }
        else
        {
            // Copied out so that the write can work on the record without holding blocksLock.
            record = entry.spilled;
        }
    }

    if (block != nullptr)
    {
        // Over the budget: the block goes to disk, and what this entry held in memory is freed.
        const auto written = spill (*block, record);
        const juce::ScopedLock sl (blocksLock);
        auto& entry = entries[(size_t) index];
        replaced = std::move (entry.block);
        budget.release (std::exchange (entry.bytes, 0));
        entry.spilled = record;
        budget.setDiskRefused (! written);
        if (written)
        {
            // The record keeps the block's time, which loadBlock hands back with the data.
            entry.spilled.writeTime = block->writeTime;
        }
        else
        {
            // No disk to spill to: kept in memory beyond the budget rather than lost, and the
            // renderers pause until there is room.
            budget.charge (bytes);
            entry.bytes = bytes;
            replaced = std::exchange (entry.block, std::move (block));
        }
    }
    RenderBlockPool::getInstance().giveBack (std::move (replaced));
    RenderBlockPool::getInstance().giveBack (std::move (block));
}

// Moves one block from memory to disk and returns true only if that worked. The search runs from
// the end, so with blocks 0, 2 and 5 in memory, 5 goes first.
bool MemoryOutputBuffer::makeRoom()
{
    int index = -1;
    {
        const juce::ScopedLock sl (blocksLock);
        for (auto i = entries.size(); i-- > 0 && index < 0;)
            if (entries[i].block != nullptr && entries[i].bytes > 0)
                index = (int) i;
        spillFileFailed = false; // the disk may have room again
    }
    if (index < 0)
    {
        // None of its own to try the disk with: the next block stored here tries it instead
        // (and stays in memory when the disk still refuses, to try it with from then on).
        budget.setDiskRefused (false);
        return false;
    }
    // A block in use is left to its reader or writer.
    if (! getSlotLocks().tryLockWrite (index))
        return false;

    std::unique_ptr<Block> block;
    BlockSpillFile::Record record;
    {
        const juce::ScopedLock sl (blocksLock);
        // The entry stands empty during the disk write; the slot's write lock keeps readers from
        // taking it for an unwritten block. Its bytes stay charged until the write succeeds.
        block = std::move (entries[(size_t) index].block);
        record = entries[(size_t) index].spilled;
    }
    auto moved = false;
    if (block != nullptr)
    {
        moved = spill (*block, record);
        const juce::ScopedLock sl (blocksLock);
        auto& entry = entries[(size_t) index];
        entry.spilled = record;
        if (moved)
        {
            budget.release (std::exchange (entry.bytes, 0));
            entry.spilled.writeTime = block->writeTime;
        }
        else
        {
            entry.block = std::move (block);
        }
    }
    getSlotLocks().unlockWrite (index);
    budget.setDiskRefused (! moved);
    RenderBlockPool::getInstance().giveBack (std::move (block));
    return moved;
}

// Replaces the audio alone: pitch points and phoneme marks are kept, read back from disk if the
// block was spilled. The caller must hold the slot for writing, since the entry is without its
// block until replaceBlock returns it.
void MemoryOutputBuffer::storeAudio (int index, const juce::AudioBuffer<float>& audio)
{
    std::unique_ptr<Block> stored;
    BlockSpillFile::Record spilled;
    {
        const juce::ScopedLock sl (blocksLock);
        if (index < 0 || index >= (int) entries.size())
            return;
        // Taken out while it changes; its bytes stay charged until it is put back.
        stored = std::move (entries[(size_t) index].block);
        spilled = entries[(size_t) index].spilled;
    }
    if (stored == nullptr)
    {
        stored = std::make_unique<Block>();
        if (spilled.isValid() && spillFile->read (spilled, *stored))
        {
            // Read back on storage of its own: it goes back to the pool as if taken from it.
            juce::AudioBuffer<float> read;
            std::swap (read, stored->audio);
            if (read.getNumChannels() > 0)
            {
                RenderBlockPool::getInstance().takeStorage (stored->audio, read.getNumChannels(), read.getNumSamples());
                stored->audio.makeCopyOf (read, true);
            }
        }
        else
        {
            // Drops whatever a failed read may have left behind.
            stored->audio.setSize (0, 0);
        }
    }
    if (! audio.hasBeenCleared() && &audio != &stored->audio)
    {
        if (stored->audio.getNumChannels() != audio.getNumChannels() || stored->audio.getNumSamples() != audio.getNumSamples())
        {
            RenderBlockPool::getInstance().giveBack (stored->audio);
            RenderBlockPool::getInstance().takeStorage (stored->audio, audio.getNumChannels(), audio.getNumSamples());
        }
        stored->audio.makeCopyOf (audio, true);
    }
    stored->setWriteTimeNow();
    replaceBlock (index, std::move (stored));
}

void MemoryOutputBuffer::loadBlock (int index, Block& out)
{
    Block* stored = nullptr;
    BlockSpillFile::Record spilled;
    {
        const juce::ScopedLock sl (blocksLock);
        if (index >= 0 && index < (int) entries.size())
        {
            // The plain pointer stays valid after the lock only because the caller holds the slot,
            // which keeps writers and makeRoom away from this block.
            stored = entries[(size_t) index].block.get();
            spilled = entries[(size_t) index].spilled;
        }
    }

    const auto channels = getNumChannels(), samples = getBlockSize();
    // The caller holds the block's slot, so the record is not rewritten while it is read.
    const auto readBack = stored == nullptr && spilled.isValid() && spillFile->read (spilled, out);
    if (stored == nullptr && ! readBack)
    {
        if (out.audio.getNumChannels() != channels || out.audio.getNumSamples() != samples)
        {
            out.audio.setSize (channels, samples);
            out.audio.clear();
            out.audio.setNotClear();
        }
        out.pitchPoints.clearQuick();
        out.pitchPoints.minimiseStorageOverheads();
        out.phonemeMarks.clearQuick();
        out.phonemeMarks.minimiseStorageOverheads();
        return;
    }

    if (readBack)
    {
        out.audio.setNotClear();
        out.writeTime = spilled.writeTime;
    }
    else if (&out != stored)
    {
        out.audio.makeCopyOf (stored->audio);
        out.pitchPoints = stored->pitchPoints;
        out.phonemeMarks = stored->phonemeMarks;
        out.writeTime = stored->writeTime;
    }
    const auto& audio = readBack ? out.audio : stored->audio;
    // A block stored without audio still reaches the reader in the full format. The clear flag
    // stays set, so storing it again costs no sample memory.
    if (audio.hasBeenCleared() || audio.getNumChannels() == 0)
    {
        out.audio.setSize (channels, samples);
        out.audio.clear();
    }
}

// Adds up the charged bytes, so a block taken out for a change still counts and a spilled one
// doesn't.
size_t MemoryOutputBuffer::getBytesInMemory() const
{
    const juce::ScopedLock sl (blocksLock);
    size_t bytes = 0;
    for (const auto& entry : entries)
        bytes += entry.bytes;
    return bytes;
}

int64_t MemoryOutputBuffer::getBytesOnDisk() const
{
    const juce::ScopedLock sl (blocksLock);
    // The size of the whole file, and 0 until a first spill has created it.
    return spillFile != nullptr ? spillFile->getFileBytes() : 0;
}
} // namespace LRS
