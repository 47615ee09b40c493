#pragma once
// The byte stream every container operation reads and writes through, addressed by absolute
// positions. Used by one thread at a time, except read_at, which several readers may call at
// once while nothing writes. Failures show only in results, nothing throws.

#include <cstdint>
#include <string>
#include <vector>

namespace nofs {

class stream {
public:
    virtual ~stream() = default;

    // How many bytes the stream can address without growing.
    virtual uint64_t capacity() = 0;
    // How many bytes of data the stream holds.
    virtual uint64_t length() = 0;
    virtual bool seek(uint64_t position) = 0;
    virtual uint64_t tell() = 0;
    // Both return the number of bytes actually moved; a short count is the only sign of failure.
    virtual uint64_t read(void* buffer, uint64_t count) = 0;
    virtual uint64_t write(const void* buffer, uint64_t count) = 0;
    // Reads at a position without using or moving the stream's own position, so that readers
    // on several threads need no lock. Returns the number of bytes read, as read() does.
    virtual uint64_t read_at(uint64_t position, void* buffer, uint64_t count) = 0;
    // True when everything written so far has reached the underlying storage.
    virtual bool flush() = 0;

    void push_position();
    void pop_position();

private:
    std::vector<int64_t> m_saved_positions;
};

// The whole content of the stream; empty when it is empty or cannot be read.
std::string stream_to_string(stream& source);

} // namespace nofs
