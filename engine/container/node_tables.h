#pragma once
// Node tables: fixed-size blocks of slots chained by a next offset. Frame node tables list the
// frames of a frame table; master tables list every named entry and free block of the file,
// and the master table head keeps that list in memory as the container's index.
// Used inside one container operation, on the container's thread.

#include "engine/container/block.h"

#include <unordered_map>
#include <vector>

namespace nofs {

// 6-byte header, 8-byte next offset and 4-byte trailer around the slots.
constexpr uint32_t node_table_overhead = 18;
constexpr uint32_t node_table_size = 4096;

class nofs_frame_nodetable : public nofs_block {
public:
    using nofs_block::nofs_block;

    uint32_t capacity() const { return size >= node_table_overhead ? (size - node_table_overhead) / 8 : 0; }
    // The next table of the chain; null when there is none or it is not a frame node table.
    std::unique_ptr<nofs_frame_nodetable> next_table();
    // Reads slots and next offset; the header is already read.
    bool read_slots(stream& source);

    nofs_block release(nofs_master_tablehead& head) override;
    bool write() override;

    std::vector<uint64_t> slots; // frame block offsets; 0 ends the list
    uint64_t next = 0;
};

class nofs_master_nodetable : public nofs_block {
public:
    struct slot {
        uint32_t hash = 0;
        uint64_t offset = 0; // 0: empty slot
    };

    using nofs_block::nofs_block;

    uint32_t capacity() const { return size >= node_table_overhead ? (size - node_table_overhead) / 12 : 0; }
    std::unique_ptr<nofs_master_nodetable> next_table();
    bool read_slots(stream& source);

    // Master tables are never given back.
    nofs_block release(nofs_master_tablehead& head) override;
    bool write() override;

    std::vector<slot> slots;
    uint64_t next = 0;
};

class nofs_master_tablehead : public nofs_master_nodetable {
public:
    using nofs_master_nodetable::nofs_master_nodetable;

    static constexpr uint32_t free_list = 0;

    // Lists offset under hash unless it is there already; mark sets dirty even when nothing changed.
    void add_entry(uint32_t hash, uint64_t offset, bool mark);
    void remove_entry(uint32_t hash, uint64_t offset);
    // Takes a free block off the free list.
    void take_free(uint64_t offset);
    size_t entry_count() const;
    // Reads the continuation tables and builds the index from every slot in use.
    bool read_chain();

    // Name hash to block offsets in the order listed; hash 0 lists the free blocks.
    std::unordered_map<uint32_t, std::vector<uint64_t>> index;
    // The index differs from the master tables on disk.
    bool dirty = false;
};

// The table at offset when a block of that kind starts there; null otherwise.
std::unique_ptr<nofs_frame_nodetable> read_frame_nodetable(block_file& file, uint64_t offset);
std::unique_ptr<nofs_master_nodetable> read_master_nodetable(block_file& file, uint64_t offset);

} // namespace nofs
