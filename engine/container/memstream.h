#pragma once
// A growable in-memory stream held as a list of equal, zero-filled chunks. Used by one thread
// at a time; read_at by several at once while nothing writes.

#include "engine/container/stream.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace nofs {

class memstream final : public stream {
public:
    explicit memstream(uint64_t chunk_size);
    // Holds a copy of the bytes, positioned at 0; a chunk size of 0 means one chunk of the data's size.
    memstream(const void* data, uint64_t size, uint64_t chunk_size);

    uint64_t capacity() override;
    uint64_t length() override;
    bool seek(uint64_t position) override;
    uint64_t tell() override;
    uint64_t read(void* buffer, uint64_t count) override;
    uint64_t write(const void* buffer, uint64_t count) override;
    uint64_t read_at(uint64_t position, void* buffer, uint64_t count) override;
    bool flush() override { return true; }

    // Calls sink(address, byte_count) for each chunk in order, up to the length.
    template <typename Sink>
    void for_each_chunk(Sink&& sink) const
    {
        for (size_t i = 0; i < m_chunks.size(); ++i) {
            const uint64_t start = i * m_chunk_size;
            if (start >= m_length)
                return;
            sink(static_cast<const void*>(m_chunks[i].get()), std::min(m_chunk_size, m_length - start));
        }
    }

private:
    // Walks count bytes from the position on, chunk by chunk, calling
    // move(chunk address at the position, bytes done so far, bytes in this chunk), and advances.
    template <typename Move>
    void copy(uint64_t count, Move&& move)
    {
        for (uint64_t done = 0; done < count;) {
            const uint64_t step = std::min(m_chunk_size - m_offset, count - done);
            move(m_chunks[m_chunk_index].get() + m_offset, done, step);
            done += step;
            m_offset += step;
            if (m_offset == m_chunk_size) {
                ++m_chunk_index;
                m_offset = 0;
            }
        }
    }

    struct chunk_release {
        void operator()(unsigned char* chunk) const { std::free(chunk); }
    };
    using chunk = std::unique_ptr<unsigned char, chunk_release>;

    uint64_t m_chunk_size;
    std::vector<chunk> m_chunks;
    uint64_t m_chunk_index = 0;
    uint64_t m_offset = 0; // always below the chunk size
    uint64_t m_length = 0;
};

} // namespace nofs
