// Frame tables of a container: creating them, appending encoded frames and reading them back.

#include "engine/container/container.h"

#include "engine/container/byte_io.h"
#include "engine/container/frame_codec.h"
#include "engine/container/frame_table_head.h"

#include <climits>

namespace nofs {

bool container::create_frame_table(const std::string& name, const frame_specs& specs, const std::string& text)
{
    // A format that cannot be stored is refused rather than stored as an unreadable table.
    const std::string content = frame_table_content(specs, text, 0);
    if (content.empty() || !write_file(name, content))
        return false;
    const uint64_t offset = find_locked(name);
    return offset != 0 && m_stream->seek(offset + 4) && write_le(*m_stream, nofs_block::TYPE_FRAME_TABLEHEAD);
}

bool container::append_frames(const std::string& name, const std::vector<frame>& frames)
{
    if (!m_head)
        return false;
    const uint64_t offset = find(name);
    auto block = offset == 0 ? nullptr : nofs_read_block_at(m_file, offset);
    auto* head = dynamic_cast<nofs_frame_tablehead*>(block.get());
    if (head == nullptr)
        return false;

    // Encode everything first, so that a frame that does not fit, or a damaged format, leaves
    // no unlisted blocks behind.
    std::vector<std::string> encoded(frames.size());
    for (size_t i = 0; i < frames.size(); ++i)
        if (!encode_frame_bytes(head->format, frames[i], encoded[i]) || encoded[i].size() > UINT32_MAX - nofs_block::minsize)
            return false;

    forget_frame_tables();
    for (const std::string& bytes : encoded) {
        const uint64_t at = allocate(static_cast<uint32_t>(bytes.size() + nofs_block::minsize));
        if (at == 0 || !m_stream->seek(at + 4) || !write_le(*m_stream, nofs_block::TYPE_FRAME)
            || m_stream->write(bytes.data(), bytes.size()) != bytes.size())
            return false;
        head->frames.push_back(at);
    }
    return write_frame_chain(*head);
}

bool container::write_frame_chain(nofs_frame_tablehead& head)
{
    // The whole frame list is written into the chain again; tables are added at its end when
    // the existing ones are full, and never unlinked.
    const std::vector<uint64_t>& pending = head.frames;
    size_t written = 0;
    chain_guard guard;
    std::unique_ptr<nofs_frame_nodetable> previous;
    std::unique_ptr<nofs_frame_nodetable> table = head.first_table_offset != 0 ? head.first_table() : nullptr;
    while (written < pending.size()) {
        if (!table) {
            const uint64_t added = allocate(node_table_size);
            if (added == 0 || !m_stream->seek(added + 4) || !write_le(*m_stream, nofs_block::TYPE_FRAME_NODETABLE))
                return false;
            if (!previous) {
                head.first_table_offset = added;
                if (!head.write())
                    return false;
                table = head.first_table();
            } else {
                previous->next = added;
                if (!previous->write())
                    return false;
                table = previous->next_table();
            }
            if (!table)
                return false;
            table->next = 0;
        }
        if (!guard.first_visit(table->offset))
            return false;
        const size_t count = std::min<size_t>(table->capacity(), pending.size() - written);
        table->slots.assign(pending.begin() + written, pending.begin() + written + count);
        written += count;
        if (!table->write())
            return false;
        if (written == pending.size())
            return true;
        previous = std::move(table);
        table = previous->next_table();
    }
    return true;
}

std::shared_ptr<const nofs_frame_tablehead> container::frame_table(const std::string& name)
{
    if (!m_head)
        return nullptr;
    const auto cached = m_frame_tables.find(name);
    if (cached != m_frame_tables.end())
        return cached->second;
    const uint64_t offset = find(name);
    auto block = offset == 0 ? nullptr : nofs_read_block_at(m_file, offset);
    if (!block || block->type != nofs_block::TYPE_FRAME_TABLEHEAD)
        return nullptr;
    std::shared_ptr<const nofs_frame_tablehead> head(static_cast<nofs_frame_tablehead*>(block.release()));
    m_frame_tables.emplace(name, head);
    return head;
}

std::shared_ptr<const nofs_frame_tablehead> container::shared_frame_table(const std::string& name)
{
    {
        std::shared_lock lock(m_mutex);
        const auto cached = m_frame_tables.find(name);
        if (cached != m_frame_tables.end())
            return cached->second;
    }
    std::lock_guard lock(m_mutex);
    return frame_table(name);
}

namespace {

// Frames appended together lie back to back; a run of frames in rising file order is read with
// one read of at most this many bytes instead of one seek and two reads per frame.
constexpr uint64_t longest_run = 256 << 10;

// The frames of offsets[first, end) that one read can fetch: [first, result).
size_t run_end(const std::vector<uint64_t>& offsets, size_t first, size_t end)
{
    size_t last = first;
    while (last + 1 < end && offsets[last + 1] > offsets[last] && offsets[last + 1] - offsets[first] <= longest_run)
        ++last;
    return last + 1;
}

} // namespace

bool container::read_run(const std::vector<uint64_t>& offsets, size_t begin, size_t stop, std::string& run)
{
    // The last frame's size is not known before its header is read: guess it from the largest
    // gap between the frames of the run, and read on (without a seek) when it is bigger.
    const uint64_t start = offsets[begin];
    const uint64_t last = offsets[stop - 1];
    uint64_t guess = 512;
    for (size_t i = begin + 1; i < stop; ++i)
        guess = std::max(guess, offsets[i] - offsets[i - 1]);
    if (!m_file.holds(last, nofs_block::minsize))
        return false;
    run.resize(last - start + std::min(guess, m_file.end - last));
    if (m_stream->read_at(start, run.data(), run.size()) != run.size())
        return false;
    const uint32_t last_size = load_le<uint32_t>(reinterpret_cast<const unsigned char*>(run.data()) + (last - start));
    if (!m_file.holds(last, last_size))
        return false;
    const uint64_t have = run.size();
    const uint64_t needed = last - start + last_size;
    if (needed <= have)
        return true;
    run.resize(needed);
    return m_stream->read_at(start + have, run.data() + have, needed - have) == needed - have;
}

std::vector<frame> container::read_frames(const std::string& name, int first, int last)
{
    const auto head = first < 0 ? nullptr : shared_frame_table(name);
    if (!head)
        return {};
    const std::vector<uint64_t>& offsets = head->frames;
    const size_t end = last >= 0 ? std::min<size_t>(static_cast<size_t>(last), offsets.size()) : offsets.size();
    if (static_cast<size_t>(first) >= end)
        return {};

    std::vector<frame> frames;
    frames.reserve(end - first);
    // Runs are up to hundreds of kilobytes: each reading thread keeps its buffer, so that a read
    // neither asks the allocator for a large block nor has it merge freed ones every time.
    thread_local std::string run;
    std::vector<frame_bytes> stored;
    for (size_t begin = static_cast<size_t>(first); begin < end;) {
        const size_t stop = run_end(offsets, begin, end);
        if (!read_run(offsets, begin, stop, run))
            return {};
        const auto* bytes = reinterpret_cast<const unsigned char*>(run.data());
        stored.clear();
        for (size_t i = begin; i < stop; ++i) {
            const uint64_t at = offsets[i] - offsets[begin];
            const uint32_t size = load_le<uint32_t>(bytes + at);
            if (load_le<uint16_t>(bytes + at + 4) != nofs_block::TYPE_FRAME || size < nofs_block::minsize || size > run.size() - at)
                return {};
            stored.push_back({ bytes + at + 6, size - nofs_block::minsize });
        }
        if (!decode_frames_bytes(head->format, stored.data(), stored.size(), frames))
            return {};
        begin = stop;
    }
    return frames;
}

int container::frame_count(const std::string& name)
{
    const auto head = shared_frame_table(name);
    return head ? static_cast<int>(std::min<size_t>(head->frames.size(), INT_MAX)) : -1;
}

bool container::read_frame_format(const std::string& name, frame_specs* specs, int* count, std::string* text)
{
    const auto head = shared_frame_table(name);
    if (!head)
        return false;
    if (specs != nullptr)
        *specs = head->format;
    if (count != nullptr)
        *count = static_cast<int>(std::min<size_t>(head->frames.size(), INT_MAX));
    if (text != nullptr)
        *text = head->text;
    return true;
}

} // namespace nofs
