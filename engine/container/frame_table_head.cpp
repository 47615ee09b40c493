#include "engine/container/frame_table_head.h"

#include "engine/container/byte_io.h"
#include "engine/container/frame_codec.h"

#include <unordered_set>

namespace nofs {

namespace {

// The node tables of a chain in order; false when a table is missing, of another kind or
// already part of the chain.
bool read_node_chain(block_file& file, uint64_t head_offset, uint64_t first, std::vector<std::unique_ptr<nofs_frame_nodetable>>& tables)
{
    chain_guard guard;
    guard.first_visit(head_offset);
    for (uint64_t link = first; link != 0;) {
        if (!guard.first_visit(link))
            return false;
        auto table = read_frame_nodetable(file, link);
        if (!table)
            return false;
        link = table->next;
        tables.push_back(std::move(table));
    }
    return true;
}

} // namespace

bool nofs_frame_tablehead::read_content(stream& source)
{
    if (data_length < 8)
        return false;
    std::string data(data_length, '\0');
    if (source.read(data.data(), data.size()) != data.size())
        return false;
    first_table_offset = load_le<uint64_t>(reinterpret_cast<const unsigned char*>(data.data()));

    memstream rest(data.data() + 8, data.size() - 8, 0);
    uint32_t text_length = 0;
    if (!read_format(rest) || !read_le(rest, text_length) || text_length > rest.length() - rest.tell())
        return false;
    text.assign(text_length, '\0');
    if (text_length > 0 && rest.read(text.data(), text_length) != text_length)
        return false;

    std::vector<std::unique_ptr<nofs_frame_nodetable>> tables;
    if (!read_node_chain(*file, offset, first_table_offset, tables))
        return false;
    frames.clear();
    for (const auto& table : tables)
        for (uint64_t slot : table->slots) {
            if (slot == 0)
                return true; // the list ends at the first empty slot, whatever follows
            frames.push_back(slot);
        }
    return true;
}

std::unique_ptr<nofs_frame_nodetable> nofs_frame_tablehead::first_table()
{
    return read_frame_nodetable(*file, first_table_offset);
}

std::string nofs_frame_tablehead::payload()
{
    return data_length < 8 ? std::string() : read_bytes(data_offset() + 8, data_length - 8);
}

bool nofs_frame_tablehead::write()
{
    const std::string content = frame_table_content(format, text, first_table_offset);
    if (content.empty() || content.size() != data_length)
        return false;
    return write_header() && file->io->seek(data_offset()) && file->io->write(content.data(), content.size()) == content.size();
}

nofs_block nofs_frame_tablehead::release(nofs_master_tablehead& head)
{
    // Check the whole table before freeing anything, so that a damaged table is left as it was
    // instead of half freed, and no block is freed twice or freed as a frame when it is not one.
    std::vector<std::unique_ptr<nofs_frame_nodetable>> tables;
    if (!read_node_chain(*file, offset, first_table_offset, tables))
        return {};
    std::unordered_set<uint64_t> seen;
    for (const auto& table : tables)
        for (uint64_t frame_offset : table->slots) {
            if (frame_offset == 0)
                break;
            uint32_t size = 0;
            uint16_t type = 0;
            if (!seen.insert(frame_offset).second || !read_block_header(*file, frame_offset, size, type) || type != TYPE_FRAME)
                return {};
        }

    for (const auto& table : tables)
        if (table->release(head).is_null())
            return {};
    return nofs_namedblock::release(head);
}

std::unique_ptr<frame> decode_frame(nofs_block& frame_block, const frame_specs& specs)
{
    stream& io = *frame_block.file->io;
    std::string body(frame_block.size - nofs_block::minsize, '\0');
    if (!io.seek(frame_block.offset + 6) || io.read(body.data(), body.size()) != body.size())
        return nullptr;
    return decode_frame_bytes(specs, reinterpret_cast<const unsigned char*>(body.data()), body.size());
}

} // namespace nofs
