#include "engine/container/filestream.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

namespace nofs {

namespace {

FILE* open_writable(const std::string& path)
{
    // O_CREAT without O_TRUNC: a missing file is created empty, an existing one is kept as it is.
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return nullptr;
    FILE* file = ::fdopen(descriptor, "rb+");
    if (file == nullptr)
        ::close(descriptor);
    return file;
}

} // namespace

filestream::filestream(const std::string& path, bool writable)
    : m_file(writable ? open_writable(path) : std::fopen(path.c_str(), "rbe"))
{
}

filestream::filestream(FILE* file)
    : m_file(file)
{
}

filestream::~filestream()
{
    if (m_file != nullptr)
        std::fclose(m_file);
}

uint64_t filestream::capacity()
{
    if (m_file == nullptr)
        return 0;
    const off_t saved = ::ftello(m_file);
    if (saved < 0 || ::fseeko(m_file, 0, SEEK_END) != 0)
        return 0;
    const off_t end = ::ftello(m_file);
    ::fseeko(m_file, saved, SEEK_SET);
    m_direction = direction::none;
    return end < 0 ? 0 : static_cast<uint64_t>(end);
}

uint64_t filestream::length()
{
    return capacity();
}

bool filestream::seek(uint64_t position)
{
    if (m_file == nullptr || position > static_cast<uint64_t>(INT64_MAX))
        return false;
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
    return m_file == nullptr ? 0 : static_cast<uint64_t>(m_position);
}

uint64_t filestream::read(void* buffer, uint64_t count)
{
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
    if (m_file == nullptr || position > static_cast<uint64_t>(INT64_MAX) || count > static_cast<uint64_t>(INT64_MAX) - position)
        return 0;
    if (m_unflushed.load(std::memory_order_acquire) && !flush_for_positioned_reads())
        return 0;
    const int descriptor = ::fileno(m_file);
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
    if (m_file == nullptr || std::fflush(m_file) != 0)
        return false;
    m_unflushed.store(false, std::memory_order_release);
    return true;
}

} // namespace nofs
