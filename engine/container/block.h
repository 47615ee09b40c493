#pragma once
// The blocks a container file is made of: free space, named entries and single frames, each a
// snapshot of the block at an offset that changes nothing on disk until written or released.
// Used inside one container operation, on the container's thread.

#include "engine/container/block_file.h"

#include <cstdint>
#include <memory>
#include <string>

namespace nofs {

class nofs_master_tablehead;

class nofs_block {
public:
    // Header (u32 size, u16 type) plus trailer (u32 size).
    static constexpr uint32_t minsize = 10;

    static constexpr uint16_t TYPE_FREE = 0;
    static constexpr uint16_t TYPE_NAMED = 1;
    static constexpr uint16_t TYPE_FRAME = 16;
    static constexpr uint16_t TYPE_FRAME_TABLEHEAD = 256;
    static constexpr uint16_t TYPE_FRAME_NODETABLE = 512;
    static constexpr uint16_t TYPE_MASTER_TABLEHEAD = 4096;
    static constexpr uint16_t TYPE_MASTER_NODETABLE = 8192;

    // The null block, which operations return to say that they failed.
    nofs_block() = default;
    nofs_block(block_file* file_, uint64_t offset_, uint32_t size_, uint16_t type_)
        : offset(offset_), size(size_), type(type_), file(file_) {}
    nofs_block(const nofs_block&) = default;
    nofs_block& operator=(const nofs_block&) = default;
    virtual ~nofs_block() = default;

    bool is_null() const { return offset == 0 && size == 0; }

    // The block's data, read straight from the file; empty when there is none or it is unreadable.
    virtual std::string payload();
    // Gives the block's space back, merged with free neighbours; the free block that now covers
    // it, or the null block.
    virtual nofs_block release(nofs_master_tablehead& head);
    // Writes the header and trailer (and the block's own fields, for tables).
    virtual bool write();
    // Splits off everything past newsize as a free block; the null block when newsize is not
    // at least minsize and below size - minsize, or a write fails.
    nofs_block shrink(uint32_t newsize, nofs_master_tablehead& head);

    uint64_t offset = 0;
    uint32_t size = 0;
    uint16_t type = 0;
    block_file* file = nullptr;

protected:
    bool write_header();
    std::string read_bytes(uint64_t at, uint64_t count);
    // The release every kind ends with: free this block's space and merge it with neighbours.
    nofs_block release_space(nofs_master_tablehead& head);
};

// One encoded frame of a frame table.
class nofs_frame : public nofs_block {
public:
    using nofs_block::nofs_block;
};

// A named entry: name, data length and data.
class nofs_namedblock : public nofs_block {
public:
    using nofs_block::nofs_block;

    // Reads name length, name and data length from the current position; the name must not be
    // empty and name and data must fit in the block.
    bool read_name(stream& source);

    std::string payload() override;
    // The data into out, which holds data_length bytes; false when it cannot be read whole.
    bool read_payload(unsigned char* out);
    nofs_block release(nofs_master_tablehead& head) override;

    std::string name;
    uint32_t data_length = 0;

protected:
    // Offset of the data, just after the name and the data length.
    uint64_t data_offset() const { return offset + 12 + name.size(); }
};

// Size of the block that holds a named entry (header, name length, name, data length, data,
// trailer); 0 when it does not fit a block's 32-bit size.
uint32_t named_block_size(uint64_t name_size, uint64_t data_size);

// Reads size and type of the block at offset; false when no block of the file can start there
// (size below minsize, or the block would reach past the end of the file).
bool read_block_header(block_file& file, uint64_t offset, uint32_t& size, uint16_t& type);

// The block that starts at the stream's current position, with everything it owns read and
// checked (names, frame formats, the chains of node tables); null when anything is damaged.
std::unique_ptr<nofs_block> nofs_read_block(block_file& file);

// The same at an offset.
std::unique_ptr<nofs_block> nofs_read_block_at(block_file& file, uint64_t offset);

} // namespace nofs
