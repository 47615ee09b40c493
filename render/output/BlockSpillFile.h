// Rendered blocks kept on disk instead of in memory: an unnamed temporary file, gone when closed
// (also after a crash), holding one record per block written. Any thread: records are written
// and read at their own positions, and only the list of free extents takes the lock; a caller
// reads or rewrites a record only while no other thread can use that same record.
#pragma once

#include "render/output/RenderRecords.h"

#include <memory>
#include <mutex>
#include <vector>

namespace LRS
{
class BlockSpillFile
{
public:
    // Where a block's record lies; offset -1 for none.
    struct Record
    {
        int64_t offset = -1, capacity = 0;
        int64_t writeTime = 0;
        bool isValid() const noexcept { return offset >= 0; }
    };

    // Null when no temporary file can be made in the folder.
    static std::unique_ptr<BlockSpillFile> create (const juce::File& folder);
    // TMPDIR when set, else /var/tmp, which lies on disk where /tmp may be held in memory.
    static juce::File getDefaultFolder();
    ~BlockSpillFile();

    // Writes the block's audio, pitch points and phoneme marks (not its write time) into the
    // record's extent when it fits, else into another. False when the disk refused: the record
    // is then released.
    bool write (const RenderBlock& block, Record& record);
    // The block as written (empty audio for a block written with none); false when the file
    // cannot be read back.
    bool read (const Record& record, RenderBlock& out) const;
    void release (Record& record);

    int64_t getFileBytes() const;

private:
    explicit BlockSpillFile (int descriptor) : fd (descriptor) {}
    int64_t allocate (int64_t bytes);

    const int fd;
    mutable std::mutex lock;
    std::vector<std::pair<int64_t, int64_t>> freeExtents; // offset, capacity
    int64_t end = 0;
    int liveRecords = 0;

    JUCE_DECLARE_NON_COPYABLE (BlockSpillFile)
};
} // namespace LRS
