/*
 * Stores a stream's bytes in equal chunks and maps a position to a chunk index and an offset
 * within it. Writing first adds the chunks it needs, then copies and raises the length; reading
 * stops at the length. Sequential calls share one position, which read_at neither uses nor moves.
 */
#include "engine/container/memstream.h"

#include <algorithm>
#include <cstring>

namespace nofs {

memstream::memstream(uint64_t chunk_size)
    : m_chunk_size(std::max<uint64_t>(chunk_size, 1))
{
}

memstream::memstream(const void* data, uint64_t size, uint64_t chunk_size)
    : memstream(chunk_size != 0 ? chunk_size : size)
{
    // Writing leaves the position behind the last byte, hence the seek back to 0.
    write(data, size);
    m_length = size;
    seek(0);
}

uint64_t memstream::capacity()
{
    return m_chunks.size() * m_chunk_size;
}

uint64_t memstream::length()
{
    return m_length;
}

bool memstream::seek(uint64_t position)
{
    // The limit is the capacity, not the length. A write beyond the length leaves a gap that reads
    // as zeros, because chunks come from calloc.
    if (position > capacity())
        return false;
    m_chunk_index = position / m_chunk_size;
    m_offset = position % m_chunk_size;
    return true;
}

uint64_t memstream::tell()
{
    return m_chunk_index * m_chunk_size + m_offset;
}

uint64_t memstream::write(const void* buffer, uint64_t count)
{
    const uint64_t start = tell();
    if (count > UINT64_MAX - start)
        return 0;
    const size_t chunks_before = m_chunks.size();
    // With 4-byte chunks, 6 bytes written at position 3 need room for 9, so three chunks; copy
    // then moves 1, 4 and 1 bytes.
    while (start + count > capacity()) {
        chunk added(static_cast<unsigned char*>(std::calloc(m_chunk_size, 1)));
        if (!added) {
            // Dropping the chunks just added leaves content, length and position as they were.
            m_chunks.resize(chunks_before);
            return 0;
        }
        m_chunks.push_back(std::move(added));
    }
    if (count == 0)
        return 0;
    copy(count, [buffer](unsigned char* chunk, uint64_t done, uint64_t step) {
        std::memcpy(chunk, static_cast<const unsigned char*>(buffer) + done, step);
    });
    m_length = std::max(m_length, tell());
    return count;
}

uint64_t memstream::read(void* buffer, uint64_t count)
{
    const uint64_t position = tell();
    if (position >= m_length)
        return 0;
    const uint64_t total = std::min(count, m_length - position);
    copy(total, [buffer](unsigned char* chunk, uint64_t done, uint64_t step) {
        std::memcpy(static_cast<unsigned char*>(buffer) + done, chunk, step);
    });
    return total;
}

uint64_t memstream::read_at(uint64_t position, void* buffer, uint64_t count)
{
    if (position >= m_length)
        return 0;
    const uint64_t total = std::min(count, m_length - position);
    // Works out chunk and offset locally, since copy would move the position other readers share.
    for (uint64_t done = 0; done < total;) {
        const uint64_t at = position + done;
        const uint64_t offset = at % m_chunk_size;
        const uint64_t step = std::min(m_chunk_size - offset, total - done);
        std::memcpy(static_cast<unsigned char*>(buffer) + done, m_chunks[at / m_chunk_size].get() + offset, step);
        done += step;
    }
    return total;
}

} // namespace nofs
