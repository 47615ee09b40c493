#pragma once
// Walks the blocks of a container in file order, for inspection tools. Reads the stream, so it
// must not run alongside any other operation on the same container.

#include "engine/container/block_file.h"

#include <cstdint>
#include <string>

namespace nofs {

class block_iterator {
public:
    block_iterator(block_file* file, uint64_t offset);

    block_iterator& operator++();
    block_iterator& operator--();
    bool operator==(const block_iterator& other) const { return m_offset == other.m_offset; }

    uint64_t offset() const { return m_offset; }
    uint32_t size() const { return m_size; }
    bool valid() const { return m_size != 0; }
    bool used() const { return m_type != 0; }
    bool named() const { return (m_type & 1) != 0; }
    bool frame() const { return (m_type & 16) != 0; }
    bool frame_table() const { return (m_type & 256) != 0; }
    bool node_table() const { return (m_type & (512 | 4096 | 8192)) != 0; }
    double progress() const;
    std::string name() const;

private:
    void read_here();

    block_file* m_file;
    uint64_t m_offset;
    uint32_t m_size = 0;
    uint16_t m_type = 0;
};

} // namespace nofs
