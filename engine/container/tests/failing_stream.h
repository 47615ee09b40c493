#pragma once
// A memory stream that starts failing on demand: writes once a byte budget is spent, flushes
// when told. Shows what the container does when the disk fills up or goes away.

#include "engine/container/memstream.h"

#include <cstdint>
#include <limits>

namespace nofs::testing {

class failing_stream final : public stream {
public:
    explicit failing_stream(std::string bytes = {})
        : m_data(bytes.data(), bytes.size(), 4096)
    {
    }

    // Writes fail (write nothing) once this many more bytes have been written.
    void fail_writes_after(uint64_t bytes) { m_write_budget = bytes; }
    void fail_flush() { m_flush_fails = true; }
    void heal()
    {
        m_write_budget = std::numeric_limits<uint64_t>::max();
        m_flush_fails = false;
    }

    uint64_t capacity() override { return m_data.capacity(); }
    uint64_t length() override { return m_data.length(); }
    bool seek(uint64_t position) override { return m_data.seek(position); }
    uint64_t tell() override { return m_data.tell(); }
    uint64_t read(void* buffer, uint64_t count) override { return m_data.read(buffer, count); }
    uint64_t read_at(uint64_t position, void* buffer, uint64_t count) override { return m_data.read_at(position, buffer, count); }
    uint64_t write(const void* buffer, uint64_t count) override
    {
        if (count > m_write_budget) {
            m_write_budget = 0;
            return 0;
        }
        m_write_budget -= count;
        return m_data.write(buffer, count);
    }
    bool flush() override { return !m_flush_fails; }

    std::string bytes() { return stream_to_string(m_data); }

private:
    memstream m_data;
    uint64_t m_write_budget = std::numeric_limits<uint64_t>::max();
    bool m_flush_fails = false;
};

} // namespace nofs::testing
