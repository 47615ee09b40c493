/*
 * Gives read-only access to a whole regular file, mapped into memory when possible and otherwise
 * read into a buffer. open() returns null on failure, and the destructor undoes only a mapping, as
 * the buffer frees itself.
 */
#include "engine/language/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace clf {

namespace {

// Closes the file on every way out of open(); a mapping stays valid after that.
struct descriptor {
    int fd;
    ~descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool read_whole(int fd, std::uint8_t* out, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        // read() may deliver fewer bytes than asked, hence the loop; 0 means the file ended before
        // its reported size.
        const ssize_t got = ::read(fd, out + done, size - done);
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

std::shared_ptr<const mapped_file> mapped_file::open(const std::string& path)
{
    const descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat status {};
    if (file.fd < 0 || ::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode))
        return nullptr;
    std::shared_ptr<mapped_file> result(new mapped_file());
    result->m_size = static_cast<std::size_t>(status.st_size);
    // mmap() rejects a length of 0, so an empty file succeeds without a mapping.
    if (result->m_size == 0)
        return result;
    void* mapping = ::mmap(nullptr, result->m_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file.fd, 0);
    if (mapping != MAP_FAILED) {
        result->m_data = static_cast<const std::uint8_t*>(mapping);
        result->m_mapped = true;
        return result;
    }
    result->m_read = std::make_unique_for_overwrite<std::uint8_t[]>(result->m_size);
    if (!read_whole(file.fd, result->m_read.get(), result->m_size))
        return nullptr;
    result->m_data = result->m_read.get();
    return result;
}

mapped_file::~mapped_file()
{
    if (m_mapped)
        ::munmap(const_cast<std::uint8_t*>(m_data), m_size);
}

} // namespace clf
