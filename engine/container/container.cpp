/*
 * Opens or formats a container and reads, replaces and removes its named entries. A name is hashed
 * to a list of offsets in the master table's index, and the name stored in each block decides the
 * match. New content goes into space of its own before the old entry is released, and the changed
 * index reaches the stream on a flush or close. The master table head is null when opening failed
 * or after closing, so entry operations test it before a lookup.
 */
#include "engine/container/container.h"

#include "engine/container/byte_io.h"
#include "engine/container/frame_table_head.h"
#include "engine/container/name_hash.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <new>

namespace nofs {

namespace {

bool is_named_kind(uint16_t type)
{
    return type == nofs_block::TYPE_NAMED || type == nofs_block::TYPE_FRAME_TABLEHEAD;
}

// Name of the named entry or frame table at offset; false when there is none.
bool read_entry_name(block_file& file, uint64_t offset, std::string& name)
{
    uint32_t size = 0;
    uint16_t type = 0;
    // No seek is needed before read_name: a successful header read leaves the stream at the name
    // length.
    if (!read_block_header(file, offset, size, type) || !is_named_kind(type))
        return false;
    nofs_namedblock block(&file, offset, size, type);
    if (!block.read_name(*file.io))
        return false;
    name = std::move(block.name);
    return true;
}

} // namespace

container::container(std::unique_ptr<stream> source, bool initialise)
    : m_stream(std::move(source))
{
    // Must be set before open, which reads blocks through m_file; starting at header_size keeps
    // any block from overlapping the file header.
    m_file.io = m_stream.get();
    m_file.first = header_size;
    open(initialise);
}

container::~container()
{
    if (!close())
        std::fputs("nofs: the container's master table could not be written on closing; changes since the last flush are lost\n", stderr);
}

bool container::refuse(std::string reason)
{
    m_open_error = std::move(reason);
    m_head.reset();
    return false;
}

bool container::open(bool initialise)
{
    if (!m_stream || !m_stream->seek(0))
        return refuse("The container's stream cannot be read.");
    if (initialise) {
        // Only a new, empty file is formatted: anything else may be someone's data.
        uint32_t found = 0;
        if (m_stream->length() == 0) {
            if (!format())
                return refuse("An empty container could not be written.");
        } else if (!read_le(*m_stream, found) || found != magic) {
            return refuse("The file is not a container.");
        }
    }

    uint32_t stored_magic = 0;
    uint32_t version = 0;
    uint64_t file_size = 0;
    // Seeks again because formatting or checking the magic has moved the stream.
    if (!m_stream->seek(0) || !read_le(*m_stream, stored_magic) || !read_le(*m_stream, version) || !read_le(*m_stream, file_size))
        return refuse("The container's header is cut short.");
    // Any of these versions opens, but a flush stores version_written in its place.
    if (version < 1 || version > 19)
        return refuse("The container's version " + std::to_string(version) + " is not supported.");
    // The file may be longer than its recorded size; bytes beyond it are outside every block.
    if (file_size < header_size + nofs_block::minsize || file_size > m_stream->length())
        return refuse("The container's recorded size does not match the file.");
    // Has to precede reading the master table, since nothing fits the span while its end is 0.
    m_file.end = file_size;

    auto head = nofs_read_block_at(m_file, header_size);
    if (!head || head->type != nofs_block::TYPE_MASTER_TABLEHEAD)
        return refuse("The container's master table is damaged.");
    // The type test above makes the cast valid. This release is the smart pointer's and frees no
    // block.
    m_head.reset(static_cast<nofs_master_tablehead*>(head.release()));
    m_head->dirty = false;
    m_open_error.clear();
    return true;
}

bool container::format()
{
    std::string empty;
    append_le(empty, magic);
    append_le(empty, version_written);
    append_le(empty, uint64_t { header_size + node_table_size });
    append_le(empty, node_table_size);
    append_le(empty, nofs_block::TYPE_MASTER_TABLEHEAD);
    // Stops four bytes short so that the trailer ends exactly at header_size + node_table_size.
    empty.resize(header_size + node_table_size - 4, '\0');
    append_le(empty, node_table_size);
    return m_stream->seek(0) && m_stream->write(empty.data(), empty.size()) == empty.size();
}

bool container::close()
{
    if (!m_head)
        return true;
    // The head is dropped even when the flush fails, so a second close returns true and cannot
    // retry.
    const bool written = !m_head->dirty || flush();
    m_head.reset();
    forget_frame_tables();
    return written;
}

std::unique_ptr<stream> container::release_stream()
{
    close();
    m_file.io = nullptr;
    return std::move(m_stream);
}

bool container::flush()
{
    if (!m_head)
        return false;
    stream& io = *m_stream;
    // The end is stored last, at offset 8 behind magic and version, so it is the value that holds
    // once the tables are written.
    const bool written = io.seek(0) && write_le(io, magic) && write_le(io, version_written) && io.seek(header_size)
        && write_tables() && io.seek(8) && write_le(io, m_file.end) && io.flush();
    // Whatever did not reach the storage is written again by the next flush or the close.
    if (!written)
        m_head->dirty = true;
    return written;
}

// The caller must have checked m_head. Different names can share a hash, hence the comparison; 0
// can mean absent because offset 0 belongs to the file header.
uint64_t container::find(const std::string& name)
{
    const auto list = m_head->index.find(nofs_name_hash(name));
    if (list == m_head->index.end())
        return 0;
    std::string found;
    for (uint64_t offset : list->second)
        if (read_entry_name(m_file, offset, found) && found == name)
            return offset;
    return 0;
}

// Takes the lock itself; methods already holding it call find directly.
uint64_t container::find_locked(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    return m_head ? find(name) : 0;
}

std::vector<std::string> container::list_files()
{
    if (!m_head)
        return {};
    // Ordering by offset lists names in file order, and an offset met twice is read once. Index
    // entries that are not named kinds fail read_entry_name and drop out.
    std::map<uint64_t, std::string> by_offset;
    std::string name;
    for (const auto& [hash, offsets] : m_head->index)
        for (uint64_t offset : offsets)
            if (!by_offset.count(offset) && read_entry_name(m_file, offset, name))
                by_offset.emplace(offset, name);
    std::vector<std::string> names;
    names.reserve(by_offset.size());
    for (auto& [offset, entry] : by_offset)
        names.push_back(std::move(entry));
    return names;
}

bool container::exists(const std::string& name)
{
    return find_locked(name) != 0;
}

std::string container::read_file(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    if (!m_head)
        return {};
    const uint64_t offset = find(name);
    auto block = offset == 0 ? nullptr : nofs_read_block_at(m_file, offset);
    if (!block || !is_named_kind(block->type))
        return {};
    // A frame table yields the text it was read with, not raw block bytes.
    if (block->type == nofs_block::TYPE_FRAME_TABLEHEAD)
        return static_cast<nofs_frame_tablehead&>(*block).text;
    return block->payload();
}

// Frame tables give -1 here, though read_file accepts them; an empty entry gives 0. The buffer is
// reused when large enough, so only the returned length tells where the data ends.
int64_t container::read_file_into(const std::string& name, byte_buffer& into)
{
    std::lock_guard lock(m_mutex);
    if (!m_head)
        return -1;
    const uint64_t offset = find(name);
    auto block = offset == 0 ? nullptr : nofs_read_block_at(m_file, offset);
    if (!block || block->type != nofs_block::TYPE_NAMED)
        return -1;
    auto& named = static_cast<nofs_namedblock&>(*block);
    if (named.data_length > into.capacity) {
        into.data.reset(new (std::nothrow) unsigned char[named.data_length]);
        // The old buffer is gone even if the allocation failed, so the capacity must drop to 0
        // with it.
        into.capacity = into.data ? named.data_length : 0;
        if (!into.data)
            return -1;
    }
    return named.read_payload(into.data.get()) ? static_cast<int64_t>(named.data_length) : -1;
}

bool container::write_file(const std::string& name, const std::string& content)
{
    const uint32_t size = named_block_size(name.size(), content.size());
    // The name length is stored in 16 bits, and read_name rejects an empty name, so neither could
    // be read back.
    if (!m_head || name.empty() || name.size() > UINT16_MAX || size == 0)
        return false;
    const uint64_t old = find_locked(name);

    const uint64_t offset = allocate(size);
    if (offset == 0)
        return false;
    stream& io = *m_stream;
    // Starts at the type, past the size field, and writes the fields in the order read_name
    // expects.
    const bool written = io.seek(offset + 4) && write_le(io, nofs_block::TYPE_NAMED)
        && write_le(io, static_cast<uint16_t>(name.size())) && io.write(name.data(), name.size()) == name.size()
        && write_le(io, static_cast<uint32_t>(content.size())) && io.write(content.data(), content.size()) == content.size();
    if (!written) {
        give_back(offset);
        return false;
    }

    // Only now that the new entry is complete is the old one given back.
    forget_frame_tables();
    const uint32_t hash = nofs_name_hash(name);
    if (old != 0) {
        auto previous = nofs_read_block_at(m_file, old);
        const bool released = previous && !previous->release(*m_head).is_null();
        const auto& listed = m_head->index[hash];
        // A failed release matters only while the old offset is still listed: two entries would
        // then answer to one name, so the new one is given back. If it is no longer listed, the
        // new entry can take over.
        if (!released && std::find(listed.begin(), listed.end(), old) != listed.end()) {
            give_back(offset);
            return false;
        }
    }
    m_head->add_entry(hash, offset, true);
    return true;
}

bool container::remove(const std::string& name)
{
    if (!m_head)
        return false;
    const uint64_t offset = find(name);
    auto block = offset == 0 ? nullptr : nofs_read_block_at(m_file, offset);
    if (!block || !is_named_kind(block->type))
        return false;
    // Loaded frame tables are dropped before the release, as they may describe blocks about to be
    // freed.
    forget_frame_tables();
    return !block->release(*m_head).is_null();
}

block_iterator container::begin()
{
    return block_iterator(&m_file, header_size);
}

block_iterator container::end()
{
    // No header fits at the end of the span, so this iterator is not valid and serves only for
    // comparison.
    return block_iterator(&m_file, m_file.end);
}

void container::forget_frame_tables()
{
    // Locks for itself, so callers here invoke it without holding the mutex.
    std::lock_guard lock(m_mutex);
    m_frame_tables.clear();
}

} // namespace nofs
