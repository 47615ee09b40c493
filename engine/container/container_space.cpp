// Free space and the master table of a container: allocation from the free list or at the end
// of the file, giving space back, and writing the index into the chain of master tables.

#include "engine/container/container.h"

#include "engine/container/byte_io.h"
#include "engine/container/node_tables.h"

namespace nofs {

namespace {

// A block that really is free: typed free on disk and closed by a trailer of its own size.
bool read_free_block(block_file& file, uint64_t offset, uint32_t& size)
{
    uint16_t type = 0;
    uint32_t trailer = 0;
    return read_block_header(file, offset, size, type) && type == nofs_block::TYPE_FREE
        && file.io->seek(offset + size - 4) && read_le(*file.io, trailer) && trailer == size;
}

bool append_free_block(block_file& file, uint32_t size)
{
    static const char zeros[65536] = {};
    stream& io = *file.io;
    const uint64_t at = file.end;
    if (!io.seek(at))
        return false;
    for (uint64_t left = size; left > 0;) {
        const uint64_t step = std::min<uint64_t>(left, sizeof zeros);
        if (io.write(zeros, step) != step)
            return false;
        left -= step;
    }
    file.end = at + size;
    if (nofs_block(&file, at, size, nofs_block::TYPE_FREE).write())
        return true;
    file.end = at;
    return false;
}

} // namespace

uint64_t container::allocate(uint32_t size)
{
    if (size < nofs_block::minsize)
        return 0;
    // The last free block in list order that is big enough. Listed blocks that are not free on
    // disk (a damaged master table) are passed over: handing them out would overwrite data.
    uint64_t candidate = 0;
    uint32_t candidate_size = 0;
    for (uint64_t offset : m_head->index[nofs_master_tablehead::free_list]) {
        uint32_t found = 0;
        if (read_free_block(m_file, offset, found) && found >= size) {
            candidate = offset;
            candidate_size = found;
        }
    }
    if (candidate == 0) {
        candidate = m_file.end;
        candidate_size = size;
        if (candidate > UINT64_MAX - size || !append_free_block(m_file, size))
            return 0;
        m_head->add_entry(nofs_master_tablehead::free_list, candidate, true);
    }
    if (uint64_t { candidate_size } > uint64_t { size } + nofs_block::minsize
        && nofs_block(&m_file, candidate, candidate_size, nofs_block::TYPE_FREE).shrink(size, *m_head).is_null())
        return 0;
    m_head->take_free(candidate);
    return candidate;
}

bool container::give_back(uint64_t offset)
{
    uint32_t size = 0;
    uint16_t type = 0;
    return read_block_header(m_file, offset, size, type) && !nofs_block(&m_file, offset, size, type).release(*m_head).is_null();
}

bool container::write_tables()
{
    std::vector<std::unique_ptr<nofs_master_nodetable>> chain;
    chain_guard guard;
    guard.first_visit(m_head->offset);
    size_t capacity = m_head->capacity();
    for (uint64_t link = m_head->next; link != 0; link = chain.back()->next) {
        auto table = guard.first_visit(link) ? read_master_nodetable(m_file, link) : nullptr;
        if (!table)
            return false;
        capacity += table->capacity();
        chain.push_back(std::move(table));
    }

    // Allocating a table can split a free block and so list one more; hence the loop.
    while (capacity < m_head->entry_count()) {
        const uint64_t offset = allocate(node_table_size);
        uint32_t size = 0;
        uint16_t type = 0;
        if (offset == 0 || !read_block_header(m_file, offset, size, type))
            return false;
        auto table = std::make_unique<nofs_master_nodetable>(&m_file, offset, size, nofs_block::TYPE_MASTER_NODETABLE);
        if (!table->write())
            return false;
        (chain.empty() ? m_head->next : chain.back()->next) = offset;
        capacity += table->capacity();
        chain.push_back(std::move(table));
    }

    std::vector<nofs_master_nodetable::slot> pairs;
    for (const auto& [hash, offsets] : m_head->index)
        for (uint64_t offset : offsets)
            pairs.push_back({ hash, offset });
    auto fill = [&pairs](nofs_master_nodetable& table) {
        table.slots.clear();
        while (!pairs.empty() && table.slots.size() < table.capacity()) {
            table.slots.push_back(pairs.back());
            pairs.pop_back();
        }
        return table.write();
    };
    if (!fill(*m_head))
        return false;
    for (const auto& table : chain)
        if (!fill(*table))
            return false;
    m_head->dirty = false;
    return true;
}

} // namespace nofs
