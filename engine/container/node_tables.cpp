/*
 * Moves node tables between their stored form and slot vectors, and keeps the master head's index.
 * A typed read checks the block header, then goes through nofs_read_block_at, which builds the
 * table and calls its read_slots; next leads to the following table. For the master head,
 * read_chain merges the slots of the whole chain into the index. Later changes touch only that
 * index and set dirty; they do not alter the slot vectors.
 */
#include "engine/container/node_tables.h"

#include "engine/container/byte_io.h"

#include <algorithm>

namespace nofs {

namespace {

// The body between header and trailer: slots, zero padding, next offset.
std::string read_body(nofs_block& table, stream& source)
{
    std::string body(table.size - nofs_block::minsize, '\0');
    // The slots start right behind the 6-byte header. An empty result means the read failed.
    if (!source.seek(table.offset + 6) || source.read(body.data(), body.size()) != body.size())
        return {};
    return body;
}

bool write_table(nofs_block& table, const std::string& slots, uint64_t next)
{
    // A 4096-byte table has 4078 bytes for slots: 509 frame offsets take 4072 and leave 6 of
    // padding, 339 master slots take 4068 and leave 10.
    if (slots.size() > table.size - node_table_overhead)
        return false;
    std::string block;
    block.reserve(table.size);
    append_le(block, table.size);
    append_le(block, table.type);
    block += slots;
    // Pads up to the last 12 bytes, which hold the 8-byte next offset and the size repeated as
    // trailer. The next offset therefore sits at the same place however few slots are given.
    block.resize(table.size - 12, '\0');
    append_le(block, next);
    append_le(block, table.size);
    stream& io = *table.file->io;
    return io.seek(table.offset) && io.write(block.data(), block.size()) == block.size();
}

// Slots of slot_size bytes, each taken apart by parse, then the next offset.
template <typename Slot, typename Parse>
bool read_slots_of(nofs_block& table, stream& source, size_t capacity, size_t slot_size, std::vector<Slot>& slots, uint64_t& next, Parse parse)
{
    const std::string body = read_body(table, source);
    if (body.empty())
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(body.data());
    // Takes in the full capacity, empty slots included; whoever walks the slots has to deal with
    // zero offsets.
    slots.resize(capacity);
    for (size_t i = 0; i < slots.size(); ++i)
        slots[i] = parse(bytes + slot_size * i);
    // The next offset is found from the end of the body, because padding may separate it from the
    // last slot. read_table refuses sizes below node_table_overhead before coming here.
    next = load_le<uint64_t>(bytes + body.size() - 8);
    return true;
}

template <typename Slot, typename Pack>
bool write_slots_of(nofs_block& table, const std::vector<Slot>& slots, size_t capacity, uint64_t next, Pack pack)
{
    std::string packed;
    for (const Slot& slot : slots)
        pack(packed, slot);
    return slots.size() <= capacity && write_table(table, packed, next);
}

template <typename Table>
std::unique_ptr<Table> read_chained(block_file& file, uint64_t offset, uint16_t expected_type)
{
    uint32_t size = 0;
    uint16_t type = 0;
    // The type is checked before the block is parsed. Otherwise a link to a table head would load
    // that head's own chain in turn, and a chain leading back to its head could recurse without
    // end. Offset 0 marks the end of a chain.
    if (offset == 0 || !read_block_header(file, offset, size, type) || type != expected_type)
        return nullptr;
    auto table = nofs_read_block_at(file, offset);
    // A failed read passes through the cast as null.
    return std::unique_ptr<Table>(dynamic_cast<Table*>(table.release()));
}

} // namespace

std::unique_ptr<nofs_frame_nodetable> read_frame_nodetable(block_file& file, uint64_t offset)
{
    return read_chained<nofs_frame_nodetable>(file, offset, nofs_block::TYPE_FRAME_NODETABLE);
}

std::unique_ptr<nofs_master_nodetable> read_master_nodetable(block_file& file, uint64_t offset)
{
    return read_chained<nofs_master_nodetable>(file, offset, nofs_block::TYPE_MASTER_NODETABLE);
}

bool nofs_frame_nodetable::read_slots(stream& source)
{
    return read_slots_of(*this, source, capacity(), 8, slots, next, [](const unsigned char* bytes) { return load_le<uint64_t>(bytes); });
}

std::unique_ptr<nofs_frame_nodetable> nofs_frame_nodetable::next_table()
{
    return read_frame_nodetable(*file, next);
}

bool nofs_frame_nodetable::write()
{
    return write_slots_of(*this, slots, capacity(), next, [](std::string& packed, uint64_t slot) { append_le(packed, slot); });
}

bool nofs_master_nodetable::read_slots(stream& source)
{
    // A slot is stored as 12 bytes without alignment padding, the hash at 0 and the offset at 4,
    // so it is taken apart field by field rather than copied as a struct.
    return read_slots_of(*this, source, capacity(), 12, slots, next, [](const unsigned char* bytes) {
        return slot { load_le<uint32_t>(bytes), load_le<uint64_t>(bytes + 4) };
    });
}

std::unique_ptr<nofs_master_nodetable> nofs_master_nodetable::next_table()
{
    return read_master_nodetable(*file, next);
}

bool nofs_master_nodetable::write()
{
    return write_slots_of(*this, slots, capacity(), next, [](std::string& packed, const slot& s) {
        append_le(packed, s.hash);
        append_le(packed, s.offset);
    });
}

// Frees the listed frames first and the table's own space last. A bad entry stops it with a null
// block while earlier frames stay freed, which is why nofs_frame_tablehead::release checks the
// whole chain before calling this.
nofs_block nofs_frame_nodetable::release(nofs_master_tablehead& head)
{
    for (uint64_t frame_offset : slots) {
        if (frame_offset == 0)
            break;
        uint32_t size = 0;
        uint16_t type = 0;
        if (!read_block_header(*file, frame_offset, size, type) || type != TYPE_FRAME)
            return {};
        if (nofs_frame(file, frame_offset, size, type).release(head).is_null())
            return {};
    }
    return release_space(head);
}

nofs_block nofs_master_nodetable::release(nofs_master_tablehead&)
{
    return {};
}

void nofs_master_tablehead::add_entry(uint32_t hash, uint64_t offset, bool mark)
{
    // Creates the list when the hash is new. Several offsets may share a hash, so names that
    // collide stay side by side.
    auto& offsets = index[hash];
    if (std::find(offsets.begin(), offsets.end(), offset) == offsets.end())
        offsets.push_back(offset);
    if (mark)
        dirty = true;
}

void nofs_master_tablehead::remove_entry(uint32_t hash, uint64_t offset)
{
    const auto list = index.find(hash);
    if (list == index.end())
        return;
    const auto found = std::find(list->second.begin(), list->second.end(), offset);
    if (found == list->second.end())
        return;
    // The hash keeps its list even when that becomes empty; entry_count then adds 0 for it.
    // Erasing preserves the order of the remaining offsets.
    list->second.erase(found);
    dirty = true;
}

void nofs_master_tablehead::take_free(uint64_t offset)
{
    remove_entry(free_list, offset);
}

size_t nofs_master_tablehead::entry_count() const
{
    size_t count = 0;
    for (const auto& [hash, offsets] : index)
        count += offsets.size();
    return count;
}

// Expects slots and next to be filled by read_slots. The whole chain is read before the index is
// cleared, so a failure leaves the old index in place.
bool nofs_master_tablehead::read_chain()
{
    chain_guard guard;
    // Marks the head itself as visited, so that a link back to it counts as a loop.
    guard.first_visit(offset);
    std::vector<std::unique_ptr<nofs_master_nodetable>> chain;
    for (uint64_t link = next; link != 0;) {
        if (!guard.first_visit(link))
            return false;
        auto table = read_master_nodetable(*file, link);
        if (!table)
            return false;
        link = table->next;
        chain.push_back(std::move(table));
    }
    index.clear();
    auto list_slots = [this](const std::vector<slot>& table_slots) {
        // Empty slots are skipped and do not end the list as they do in a frame table. Loading
        // passes mark as false, since these entries come from the disk.
        for (const slot& s : table_slots)
            if (s.offset != 0)
                add_entry(s.hash, s.offset, false);
    };
    // The head's slots go first, then the chain's, which sets the order of offsets under each
    // hash.
    list_slots(slots);
    for (const auto& table : chain)
        list_slots(table->slots);
    dirty = false;
    return true;
}

} // namespace nofs
