/*
 * Frames each block on disk, checks what is read back, and returns blocks to the free list. A
 * block's size is stored at both its ends, so releasing one can find the block after it by adding
 * the size and the one before it by reading the four bytes in front. Everything moves the one
 * shared stream position, so methods seek first, except reading a name, which carries on from
 * where the caller stopped. Headers on disk and the free list in the master table head must change
 * together.
 */
#include "engine/container/block.h"

#include "engine/container/byte_io.h"
#include "engine/container/name_hash.h"
#include "engine/container/node_tables.h"

namespace nofs {

uint32_t named_block_size(uint64_t name_size, uint64_t data_size)
{
    // Size 4, type 2, name length 2, data length 4 and trailer 4: a 5-byte name with 100 bytes of
    // data needs 121.
    constexpr uint64_t overhead = 16;
    if (name_size > UINT32_MAX || data_size > UINT32_MAX - overhead - name_size)
        return 0;
    return static_cast<uint32_t>(overhead + name_size + data_size);
}

bool read_block_header(block_file& file, uint64_t offset, uint32_t& size, uint16_t& type)
{
    // On success the stream stands at offset + 6, where read_name can carry on. On failure size
    // and type may already be overwritten.
    return file.io != nullptr && file.holds(offset, nofs_block::minsize) && file.io->seek(offset) && read_le(*file.io, size)
        && read_le(*file.io, type) && size >= nofs_block::minsize && file.holds(offset, size);
}

std::string nofs_block::read_bytes(uint64_t at, uint64_t count)
{
    if (count == 0 || !file->io->seek(at))
        return {};
    std::string bytes(count, '\0');
    if (file->io->read(bytes.data(), count) != count)
        return {};
    return bytes;
}

std::string nofs_block::payload()
{
    return read_bytes(offset + 6, size - minsize);
}

bool nofs_block::write_header()
{
    stream& io = *file->io;
    return io.seek(offset) && write_le(io, size) && write_le(io, type) && io.seek(offset + size - 4)
        && write_le(io, size);
}

bool nofs_block::write()
{
    return write_header();
}

nofs_block nofs_block::release(nofs_master_tablehead& head)
{
    return release_space(head);
}

nofs_block nofs_block::release_space(nofs_master_tablehead& head)
{
    type = TYPE_FREE;

    // Merge with a free block that follows, unless this block ends the file: whatever lies
    // beyond the end is not part of the container.
    const uint64_t following = offset + size;
    uint32_t following_size = 0;
    uint16_t following_type = 0;
    if (following < file->end && read_block_header(*file, following, following_size, following_type)
        && following_type == TYPE_FREE && uint64_t { size } + following_size <= UINT32_MAX) {
        // The following header now lies inside this block, so no free entry may keep pointing at
        // it.
        head.take_free(following);
        size += following_size;
    }
    if (!write_header())
        return {};

    // Merge into a free block before, found through its trailer. When there is none, or it does
    // not read as a block of the size its trailer says, this block is listed as free by itself.
    uint32_t preceding_size = 0;
    uint32_t header_size = 0;
    uint16_t preceding_type = 0;
    // The four bytes in front prove nothing alone: at offset 1000 a trailer of 200 counts only if
    // the header at 800 also says 200 and free.
    const bool has_free_preceding = offset >= file->first + minsize && file->io->seek(offset - 4)
        && read_le(*file->io, preceding_size) && preceding_size >= minsize && preceding_size <= offset - file->first
        && read_block_header(*file, offset - preceding_size, header_size, preceding_type) && header_size == preceding_size
        && preceding_type == TYPE_FREE && uint64_t { preceding_size } + size <= UINT32_MAX;
    if (!has_free_preceding) {
        head.add_entry(nofs_master_tablehead::free_list, offset, true);
        return *this;
    }
    nofs_block merged(file, offset - preceding_size, preceding_size + size, TYPE_FREE);
    if (!merged.write_header())
        return {};
    head.add_entry(nofs_master_tablehead::free_list, merged.offset, true);
    return merged;
}

nofs_block nofs_block::shrink(uint32_t newsize, nofs_master_tablehead& head)
{
    // A block of 100 can keep 10 to 89 bytes, so the rest has at least 11. Testing size first
    // stops the subtraction from wrapping.
    if (newsize < minsize || size < minsize || newsize >= size - minsize)
        return {};
    nofs_block kept(file, offset, newsize, type);
    nofs_block rest(file, offset + newsize, size - newsize, TYPE_FREE);
    if (!kept.write_header() || !rest.write_header())
        return {};
    head.add_entry(nofs_master_tablehead::free_list, rest.offset, true);
    return kept;
}

bool nofs_namedblock::read_name(stream& source)
{
    uint16_t length = 0;
    // Checked before the string is sized, so a damaged length cannot read beyond the block.
    if (!read_le(source, length) || length == 0 || named_block_size(length, 0) > size)
        return false;
    name.assign(length, '\0');
    if (source.read(name.data(), length) != length || !read_le(source, data_length))
        return false;
    const uint32_t needed = named_block_size(length, data_length);
    return needed != 0 && needed <= size;
}

std::string nofs_namedblock::payload()
{
    return read_bytes(data_offset(), data_length);
}

bool nofs_namedblock::read_payload(unsigned char* out)
{
    return data_length == 0 || (file->io->seek(data_offset()) && file->io->read(out, data_length) == data_length);
}

nofs_block nofs_namedblock::release(nofs_master_tablehead& head)
{
    // Needs the name already read, and comes first because merging may leave no block starting at
    // this offset.
    head.remove_entry(nofs_name_hash(name), offset);
    return release_space(head);
}

} // namespace nofs
