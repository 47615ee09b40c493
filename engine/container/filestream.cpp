/*
 * Serves reads, writes and seeks on a file through one of two handles: a stdio FILE for writable
 * and adopted files, a bare descriptor for read-only ones. Most operations first branch on which
 * of them is open. Both paths advance m_position themselves, so it has to stay in step with where
 * stdio really is. Positioned reads bypass that position and go straight to the descriptor, which
 * is why a write leaves a flag behind that makes them flush stdio first.
 */
#include "engine/container/filestream.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nofs {

namespace {

// A container's header and tables lie in a few blocks; reads this long or longer skip the buffer.
constexpr uint64_t read_buffer_size = 16 * 1024;

FILE* open_writable(const std::string& path)
{
    // O_CREAT without O_TRUNC: a missing file is created empty, an existing one is kept as it is.
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return nullptr;
    FILE* file = ::fdopen(descriptor, "rb+");
    // fdopen takes over the descriptor only when it succeeds; after a failure nothing else would
    // close it.
    if (file == nullptr)
        ::close(descriptor);
    return file;
}

} // namespace

filestream::filestream(const std::string& path, bool writable)
    : m_file(writable ? open_writable(path) : nullptr)
{
    if (!writable)
        m_descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

filestream::filestream(FILE* file)
    : m_file(file)
{
}

filestream::~filestream()
{
    if (m_file != nullptr)
        std::fclose(m_file);
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

// Zero stands for an empty file, no file and a failed query alike. The stdio path jumps to the
// end, notes the position and jumps back, so that m_position still holds afterwards.
uint64_t filestream::capacity()
{
    if (m_descriptor >= 0) {
        struct stat info {};
        return ::fstat(m_descriptor, &info) == 0 && info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
    }
    if (m_file == nullptr)
        return 0;
    const off_t saved = ::ftello(m_file);
    if (saved < 0 || ::fseeko(m_file, 0, SEEK_END) != 0)
        return 0;
    const off_t end = ::ftello(m_file);
    ::fseeko(m_file, saved, SEEK_SET);
    // The seek back is the positioning call stdio wants between reading and writing, so either may
    // come next.
    m_direction = direction::none;
    return end < 0 ? 0 : static_cast<uint64_t>(end);
}

uint64_t filestream::length()
{
    return capacity();
}

bool filestream::seek(uint64_t position)
{
    if (!is_open() || position > static_cast<uint64_t>(INT64_MAX))
        return false;
    // The buffer is kept, so a later read inside the range it covers needs no system call. A
    // position past the end is accepted here; reading there gives zero bytes.
    if (m_descriptor >= 0) {
        m_position = static_cast<int64_t>(position);
        return true;
    }
    // Seeking costs a system call and drops stdio's buffer; staying in place needs neither.
    if (static_cast<int64_t>(position) == m_position)
        return true;
    if (::fseeko(m_file, static_cast<off_t>(position), SEEK_SET) != 0)
        return false;
    m_position = static_cast<int64_t>(position);
    m_direction = direction::none;
    return true;
}

bool filestream::turn_to(direction next)
{
    if (m_direction != next && m_direction != direction::none
        && ::fseeko(m_file, static_cast<off_t>(m_position), SEEK_SET) != 0)
        return false;
    m_direction = next;
    return true;
}

uint64_t filestream::tell()
{
    return is_open() ? static_cast<uint64_t>(m_position) : 0;
}

// A turn of the loop either copies what the buffer holds at the current position or fetches more.
// With nothing buffered, a read of 8 bytes at 100 first fills the buffer with up to 16384 bytes
// from 100, then copies 8 and moves to 108; a read at 200 can then be a copy from offset 100.
uint64_t filestream::read_only(unsigned char* buffer, uint64_t count)
{
    uint64_t done = 0;
    while (done < count) {
        const uint64_t at = static_cast<uint64_t>(m_position);
        if (at >= m_buffer_start && at - m_buffer_start < m_buffer_length) {
            const uint64_t n = std::min(count - done, m_buffer_start + m_buffer_length - at);
            std::memcpy(buffer + done, m_buffer.get() + (at - m_buffer_start), n);
            done += n;
            m_position += static_cast<int64_t>(n);
            continue;
        }
        // Judged by what is still missing, not by the whole request: 20000 bytes with 4000 of them
        // buffered leave 16000, which is below 16384 and so goes through the buffer.
        const bool direct = count - done >= read_buffer_size;
        if (!direct && !m_buffer)
            m_buffer = std::make_unique<unsigned char[]>(read_buffer_size);
        unsigned char* into = direct ? buffer + done : m_buffer.get();
        const uint64_t wanted = direct ? count - done : read_buffer_size;
        const ssize_t got = ::pread(m_descriptor, into, wanted, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        if (direct) {
            done += static_cast<uint64_t>(got);
            m_position += got;
        } else {
            // Neither done nor the position moves here; the next turn finds the position inside
            // the buffer and copies from it.
            m_buffer_start = at;
            m_buffer_length = static_cast<uint64_t>(got);
        }
    }
    return done;
}

uint64_t filestream::read(void* buffer, uint64_t count)
{
    if (m_descriptor >= 0)
        return read_only(static_cast<unsigned char*>(buffer), count);
    if (m_file == nullptr || !turn_to(direction::reading))
        return 0;
    const size_t done = std::fread(buffer, 1, count, m_file);
    m_position += static_cast<int64_t>(done);
    return done;
}

uint64_t filestream::write(const void* buffer, uint64_t count)
{
    if (m_file == nullptr || !turn_to(direction::writing))
        return 0;
    const size_t done = std::fwrite(buffer, 1, count, m_file);
    m_position += static_cast<int64_t>(done);
    if (done > 0)
        m_unflushed.store(true, std::memory_order_release);
    return done;
}

uint64_t filestream::read_at(uint64_t position, void* buffer, uint64_t count)
{
    // Testing position first keeps the subtraction from wrapping; together the tests keep position
    // + done within a signed 64-bit offset.
    if (!is_open() || position > static_cast<uint64_t>(INT64_MAX) || count > static_cast<uint64_t>(INT64_MAX) - position)
        return 0;
    if (m_descriptor < 0 && m_unflushed.load(std::memory_order_acquire) && !flush_for_positioned_reads())
        return 0;
    const int descriptor = m_descriptor >= 0 ? m_descriptor : ::fileno(m_file);
    uint64_t done = 0;
    while (done < count) {
        const size_t asked = static_cast<size_t>(std::min<uint64_t>(count - done, SSIZE_MAX));
        const ssize_t got = ::pread(descriptor, static_cast<unsigned char*>(buffer) + done, asked, static_cast<off_t>(position + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<uint64_t>(got);
    }
    return done;
}

bool filestream::flush_for_positioned_reads()
{
    // Several readers may see the flag set at once: the first to get the lock flushes, the others
    // find it cleared. A failed flush leaves it set, so the next reader tries again.
    const std::lock_guard lock(m_flush_mutex);
    if (!m_unflushed.load(std::memory_order_relaxed))
        return true;
    if (std::fflush(m_file) != 0)
        return false;
    m_unflushed.store(false, std::memory_order_release);
    return true;
}

bool filestream::flush()
{
    if (m_descriptor >= 0)
        return true;
    if (m_file == nullptr || std::fflush(m_file) != 0)
        return false;
    m_unflushed.store(false, std::memory_order_release);
    return true;
}

} // namespace nofs
