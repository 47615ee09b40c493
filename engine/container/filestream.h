#pragma once
// A stream over a file on disk. Used by one thread at a time, except read_at (below). A writable
// or adopted file goes through C stdio; a read-only one reads with pread into a buffer of its
// own, so that a seek is no system call and the container's small reads near one another share
// one. read_at reads the file's descriptor at a position (no shared file position, no shared
// buffer), so several threads may call it at once while nothing writes.

#include "engine/container/stream.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace nofs {

class filestream final : public stream {
public:
    // A writable stream creates the file when it is missing; a read-only one never creates
    // anything. When the file cannot be opened the stream has no file and every operation fails.
    filestream(const std::string& path, bool writable);
    // Adopts an open file; the stream closes it.
    explicit filestream(FILE* file);
    ~filestream() override;

    filestream(const filestream&) = delete;
    filestream& operator=(const filestream&) = delete;

    bool is_open() const { return m_file != nullptr || m_descriptor >= 0; }

    uint64_t capacity() override;
    uint64_t length() override;
    bool seek(uint64_t position) override;
    uint64_t tell() override;
    uint64_t read(void* buffer, uint64_t count) override;
    uint64_t write(const void* buffer, uint64_t count) override;
    uint64_t read_at(uint64_t position, void* buffer, uint64_t count) override;
    bool flush() override;

private:
    enum class direction { none, reading, writing };
    // stdio needs a positioning call between a read and a write on the same file.
    bool turn_to(direction next);
    // Positioned reads go past stdio's buffer: what is still in it is written out first, once.
    bool flush_for_positioned_reads();

    uint64_t read_only(unsigned char* buffer, uint64_t count);

    FILE* m_file = nullptr;
    direction m_direction = direction::none;
    // A read-only stream: its file and the bytes last read from position m_buffer_start.
    int m_descriptor = -1;
    std::unique_ptr<unsigned char[]> m_buffer;
    uint64_t m_buffer_start = 0;
    uint64_t m_buffer_length = 0;
    // Kept by the stream itself so that tell() never has to ask stdio.
    int64_t m_position = 0;
    // Set by a write, cleared once stdio's buffer has reached the file.
    std::atomic<bool> m_unflushed { false };
    std::mutex m_flush_mutex;
};

} // namespace nofs
