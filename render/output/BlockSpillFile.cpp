#include "render/output/BlockSpillFile.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace LRS
{
namespace
{
// A record: its size, channels, samples, pitch points and phoneme marks, then the samples
// channel by channel, the points (time, value) and the marks (time, length, UTF-8 text).
struct RecordHeader
{
    int64_t size;
    int32_t channels, samples, points, marks;
};

constexpr int64_t extentGrain = 4096;

void append (std::vector<char>& bytes, const void* data, size_t size)
{
    const auto* first = static_cast<const char*> (data);
    bytes.insert (bytes.end(), first, first + size);
}

bool writeAll (int fd, const char* data, size_t size, int64_t offset)
{
    while (size > 0)
    {
        const auto written = pwrite (fd, data, size, (off_t) offset);
        if (written <= 0)
            return false;
        data += written;
        size -= (size_t) written;
        offset += written;
    }
    return true;
}

bool readAll (int fd, char* data, size_t size, int64_t offset)
{
    while (size > 0)
    {
        const auto got = pread (fd, data, size, (off_t) offset);
        if (got <= 0)
            return false;
        data += got;
        size -= (size_t) got;
        offset += got;
    }
    return true;
}
} // namespace

std::unique_ptr<BlockSpillFile> BlockSpillFile::create (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    auto fd = open (path.toRawUTF8(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        // A file system without unnamed files: a named one, unlinked at once.
        auto name = (path + "/quillora-render-XXXXXX").toStdString();
        fd = mkostemp (name.data(), O_CLOEXEC);
        if (fd >= 0)
            unlink (name.c_str());
    }
    return fd >= 0 ? std::unique_ptr<BlockSpillFile> (new BlockSpillFile (fd)) : nullptr;
}

juce::File BlockSpillFile::getDefaultFolder()
{
    if (const auto folder = juce::SystemStats::getEnvironmentVariable ("TMPDIR", {}); folder.isNotEmpty())
        return juce::File (folder);
    const juce::File onDisk ("/var/tmp");
    return onDisk.isDirectory() && onDisk.hasWriteAccess() ? onDisk : juce::File ("/tmp");
}

BlockSpillFile::~BlockSpillFile()
{
    close (fd);
}

bool BlockSpillFile::write (const RenderBlock& block, Record& record)
{
    const auto& audio = block.audio;
    RecordHeader header { 0, audio.getNumChannels(), audio.getNumSamples(), block.pitchPoints.size(), block.phonemeMarks.size() };
    std::vector<char> bytes;
    bytes.reserve (sizeof (header) + (size_t) header.channels * (size_t) header.samples * sizeof (float) + (size_t) header.points * 12);
    append (bytes, &header, sizeof (header));
    for (int channel = 0; channel < header.channels; ++channel)
        append (bytes, audio.getReadPointer (channel), (size_t) header.samples * sizeof (float));
    for (const auto& point : block.pitchPoints)
    {
        append (bytes, &point.time, sizeof (point.time));
        append (bytes, &point.value, sizeof (point.value));
    }
    for (const auto& mark : block.phonemeMarks)
    {
        const auto text = mark.text.toStdString();
        const auto length = (int32_t) text.size();
        append (bytes, &mark.time, sizeof (mark.time));
        append (bytes, &length, sizeof (length));
        append (bytes, text.data(), text.size());
    }
    header.size = (int64_t) bytes.size();
    std::memcpy (bytes.data(), &header, sizeof (header));

    if (! record.isValid() || record.capacity < header.size)
    {
        release (record);
        const auto capacity = (header.size + extentGrain - 1) / extentGrain * extentGrain;
        record.offset = allocate (capacity);
        record.capacity = capacity;
    }
    if (writeAll (fd, bytes.data(), bytes.size(), record.offset))
        return true;
    release (record);
    return false;
}

bool BlockSpillFile::read (const Record& record, RenderBlock& out) const
{
    RecordHeader header {};
    if (! record.isValid() || ! readAll (fd, reinterpret_cast<char*> (&header), sizeof (header), record.offset))
        return false;
    const auto audioBytes = (int64_t) header.channels * header.samples * (int64_t) sizeof (float);
    if (header.size < (int64_t) sizeof (header) || header.size > record.capacity || header.channels < 0 || header.samples < 0
        || header.points < 0 || header.marks < 0 || audioBytes + (int64_t) header.points * 12 > header.size)
        return false;

    std::vector<char> bytes ((size_t) (header.size - (int64_t) sizeof (header)));
    if (! readAll (fd, bytes.data(), bytes.size(), record.offset + (int64_t) sizeof (header)))
        return false;

    size_t at = 0;
    const auto take = [&] (void* into, size_t size) {
        if (at + size > bytes.size())
            return false;
        std::memcpy (into, bytes.data() + at, size);
        at += size;
        return true;
    };
    out.audio.setSize (header.channels, header.samples, false, false, true);
    for (int channel = 0; channel < header.channels; ++channel)
        take (out.audio.getWritePointer (channel), (size_t) header.samples * sizeof (float));
    out.pitchPoints.clearQuick();
    out.pitchPoints.ensureStorageAllocated (header.points);
    for (int i = 0; i < header.points; ++i)
    {
        PitchPoint point;
        take (&point.time, sizeof (point.time));
        take (&point.value, sizeof (point.value));
        out.pitchPoints.add (point);
    }
    out.phonemeMarks.clearQuick();
    for (int i = 0; i < header.marks; ++i)
    {
        PhonemeMark mark;
        int32_t length = 0;
        if (! take (&mark.time, sizeof (mark.time)) || ! take (&length, sizeof (length)) || length < 0 || at + (size_t) length > bytes.size())
            return false;
        mark.text = juce::String::fromUTF8 (bytes.data() + at, length);
        at += (size_t) length;
        out.phonemeMarks.add (std::move (mark));
    }
    return true;
}

int64_t BlockSpillFile::allocate (int64_t bytes)
{
    const std::lock_guard<std::mutex> held (lock);
    ++liveRecords;
    for (auto it = freeExtents.begin(); it != freeExtents.end(); ++it)
    {
        if (it->second < bytes)
            continue;
        const auto offset = it->first;
        if (it->second == bytes)
            freeExtents.erase (it);
        else
            *it = { offset + bytes, it->second - bytes };
        return offset;
    }
    const auto offset = end;
    end += bytes;
    return offset;
}

void BlockSpillFile::release (Record& record)
{
    if (! record.isValid())
        return;
    {
        const std::lock_guard<std::mutex> held (lock);
        freeExtents.emplace_back (record.offset, record.capacity);
        // Once nothing is held the file is emptied, so its disk space goes back when the blocks do.
        if (--liveRecords == 0)
        {
            freeExtents.clear();
            end = 0;
            [[maybe_unused]] const auto truncated = ftruncate (fd, 0);
        }
    }
    record = {};
}

int64_t BlockSpillFile::getFileBytes() const
{
    const std::lock_guard<std::mutex> held (lock);
    return end;
}
} // namespace LRS
