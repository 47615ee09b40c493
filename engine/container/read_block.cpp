/*
 * Builds the object for the block at the stream's position. The header's type picks the class,
 * whose reader then fills in a name and content or the slots; any failed step gives null. Table
 * heads also load their chain of node tables, and each of those comes back through
 * nofs_read_block_at, moving the stream's position.
 */
#include "engine/container/block.h"
#include "engine/container/byte_io.h"
#include "engine/container/frame_table_head.h"

namespace nofs {

namespace {

template <typename Block>
std::unique_ptr<nofs_block> read_named(block_file& file, uint64_t offset, uint32_t size, uint16_t type)
{
    auto block = std::make_unique<Block>(&file, offset, size, type);
    if (!block->read_name(*file.io))
        return nullptr;
    // read_content does not seek: it continues where read_name left the stream, so the name has to
    // be read first.
    if constexpr (std::is_same_v<Block, nofs_frame_tablehead>) {
        if (!block->read_content(*file.io))
            return nullptr;
    }
    return block;
}

template <typename Table>
std::unique_ptr<nofs_block> read_table(block_file& file, uint64_t offset, uint32_t size, uint16_t type)
{
    auto table = std::make_unique<Table>(&file, offset, size, type);
    // The size is tested first, since a smaller block has no room for the next offset that
    // read_slots takes from its end.
    if (size < node_table_overhead || !table->read_slots(*file.io))
        return nullptr;
    if constexpr (std::is_same_v<Table, nofs_master_tablehead>) {
        // Follows the next offset and lists the slots that read_slots has just filled in.
        if (!table->read_chain())
            return nullptr;
    }
    return table;
}

} // namespace

std::unique_ptr<nofs_block> nofs_read_block(block_file& file)
{
    // Taken before the header is read, as reading may move the stream.
    const uint64_t offset = file.io->tell();
    uint32_t size = 0;
    uint16_t type = 0;
    if (!read_block_header(file, offset, size, type))
        return nullptr;
    switch (type) {
    case nofs_block::TYPE_FREE: return std::make_unique<nofs_block>(&file, offset, size, type);
    // Only the header is read for a frame; decode_frame fetches its bytes later.
    case nofs_block::TYPE_FRAME: return std::make_unique<nofs_frame>(&file, offset, size, type);
    case nofs_block::TYPE_NAMED: return read_named<nofs_namedblock>(file, offset, size, type);
    case nofs_block::TYPE_FRAME_TABLEHEAD: return read_named<nofs_frame_tablehead>(file, offset, size, type);
    case nofs_block::TYPE_FRAME_NODETABLE: return read_table<nofs_frame_nodetable>(file, offset, size, type);
    case nofs_block::TYPE_MASTER_TABLEHEAD: return read_table<nofs_master_tablehead>(file, offset, size, type);
    case nofs_block::TYPE_MASTER_NODETABLE: return read_table<nofs_master_nodetable>(file, offset, size, type);
    default: return nullptr;
    }
}

std::unique_ptr<nofs_block> nofs_read_block_at(block_file& file, uint64_t offset)
{
    if (!file.holds(offset, nofs_block::minsize) || !file.io->seek(offset))
        return nullptr;
    return nofs_read_block(file);
}

} // namespace nofs
