#include "engine/inference/weight_cache.h"

#include "engine/inference/backend.h"
#include "engine/inference/byte_reader.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hnni {

namespace {

constexpr char magic[8] = {'Q', 'L', 'W', 'C', 'A', 'C', 'H', 'E'};
constexpr std::size_t header_size = 24;
constexpr std::size_t record_size = 32;
constexpr std::uint32_t longest_text = 1 << 16;
constexpr std::uint64_t alignment = 64;

std::uint64_t read_u64(const unsigned char* p)
{
    return static_cast<std::uint64_t>(bytes::read_u32(p)) | (static_cast<std::uint64_t>(bytes::read_u32(p + 4)) << 32);
}

void put_u32(std::string& out, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

void put_u64(std::string& out, std::uint64_t v)
{
    put_u32(out, static_cast<std::uint32_t>(v));
    put_u32(out, static_cast<std::uint32_t>(v >> 32));
}

struct fnv {
    std::uint64_t h = 0xcbf29ce484222325ull;
    void add(const unsigned char* p, std::size_t n)
    {
        for (std::size_t k = 0; k < n; ++k)
            h = (h ^ p[k]) * 0x100000001b3ull;
    }
    void add(std::uint64_t v)
    {
        unsigned char b[8];
        for (int k = 0; k < 8; ++k)
            b[k] = static_cast<unsigned char>(v >> (8 * k));
        add(b, 8);
    }
};

// Ties a record to the weights it was laid out from without reading them all: the shape and
// three 64-byte samples of the source (its start, middle and end).
std::uint64_t fingerprint_of(int rows, int cols, const unsigned char* source_rows)
{
    fnv f;
    f.add(static_cast<std::uint64_t>(rows));
    f.add(static_cast<std::uint64_t>(cols));
    const std::size_t n = 4 * static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    const std::size_t sample = n < 64 ? n : 64;
    f.add(source_rows, sample);
    f.add(source_rows + (n - sample) / 2, sample);
    f.add(source_rows + n - sample, sample);
    return f.h;
}

std::uint64_t aligned(std::uint64_t offset)
{
    return (offset + alignment - 1) / alignment * alignment;
}

} // namespace

weight_cache::weight_cache(std::string path, std::string identity, std::string layout)
    : m_path(std::move(path))
    , m_identity(std::move(identity))
    , m_layout(std::move(layout))
{
    if (!open()) {
        m_records.clear();
        if (m_map != nullptr)
            munmap(m_map, m_map_size);
        m_map = nullptr;
    }
}

weight_cache::~weight_cache()
{
    if (m_map != nullptr)
        munmap(m_map, m_map_size);
}

std::string weight_cache::text() const
{
    return m_identity + "\n" + m_layout;
}

bool weight_cache::open()
{
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool opened = open(fd);
    ::close(fd);
    return opened;
}

bool weight_cache::open(int fd)
{
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < static_cast<off_t>(header_size))
        return false;
    const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    // The header and the table are read; only the weights are mapped, and their pages come in
    // as the kernels first read them.
    unsigned char head[header_size];
    if (pread(fd, head, header_size, 0) != static_cast<ssize_t>(header_size) || std::memcmp(head, magic, sizeof magic) != 0)
        return false;
    const std::uint32_t count = bytes::read_u32(head + 8);
    const std::uint32_t text_length = bytes::read_u32(head + 12);
    const std::uint64_t checksum = read_u64(head + 16);
    const std::string expected = text();
    if (text_length != expected.size() || text_length > longest_text)
        return false;
    const std::uint64_t table = header_size + text_length;
    if (table > size || count > (size - table) / record_size)
        return false;
    const std::uint64_t table_end = table + static_cast<std::uint64_t>(count) * record_size;
    std::vector<unsigned char> body(table_end - header_size);
    if (pread(fd, body.data(), body.size(), header_size) != static_cast<ssize_t>(body.size()))
        return false;
    fnv sum;
    sum.add(body.data(), body.size());
    if (sum.h != checksum || std::memcmp(body.data(), expected.data(), text_length) != 0)
        return false;

    m_records.reserve(count);
    for (std::uint32_t k = 0; k < count; ++k) {
        const unsigned char* r = body.data() + text_length + static_cast<std::uint64_t>(k) * record_size;
        const record_entry e{bytes::read_i32(r), bytes::read_i32(r + 4), read_u64(r + 8), read_u64(r + 16),
                             read_u64(r + 24)};
        if (e.rows <= 0 || e.cols <= 0 || e.offset % alignment != 0 || e.offset < table_end || e.offset > size
            || e.size > size - e.offset)
            return false;
        m_records.push_back(e);
    }
    // Read-only: a matrix copies its elements before it writes.
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED)
        return false;
    m_map = static_cast<unsigned char*>(map);
    m_map_size = size;
    return true;
}

std::unique_ptr<matrix_dense> weight_cache::take(backend& maker, int rows, int cols, const unsigned char* source_rows)
{
    m_taken_source = nullptr;
    if (m_diverged || m_next >= m_records.size())
        return nullptr;
    const record_entry& e = m_records[m_next];
    std::unique_ptr<matrix_dense> view;
    if (e.rows == rows && e.cols == cols && e.fingerprint == fingerprint_of(rows, cols, source_rows))
        view = maker.new_matrix_dense_over(rows, cols, m_map + e.offset, static_cast<std::size_t>(e.size));
    if (!view) {
        m_diverged = true;
        return nullptr;
    }
    ++m_next;
    m_taken_source = source_rows;
    m_taken_fingerprint = e.fingerprint;
    return view;
}

void weight_cache::record(const matrix_dense& m, const unsigned char* source_rows)
{
    const bool taken = source_rows != nullptr && source_rows == m_taken_source;
    m_made.push_back({&m, taken ? m_taken_fingerprint : fingerprint_of(m.rows(), m.cols(), source_rows)});
    m_taken_source = nullptr;
}

bool weight_cache::complete() const
{
    return !m_diverged && m_next == m_records.size() && m_made.size() == m_records.size();
}

bool weight_cache::save() const
{
    std::string table;
    std::uint64_t offset = aligned(header_size + text().size() + m_made.size() * record_size);
    std::vector<std::uint64_t> offsets;
    for (const made_matrix& made : m_made) {
        const auto stored = made.matrix->storage();
        if (stored.empty())
            return false;
        put_u32(table, static_cast<std::uint32_t>(made.matrix->rows()));
        put_u32(table, static_cast<std::uint32_t>(made.matrix->cols()));
        put_u64(table, offset);
        put_u64(table, stored.size());
        put_u64(table, made.fingerprint);
        offsets.push_back(offset);
        offset = aligned(offset + stored.size());
    }
    const std::string body = text() + table;
    fnv sum;
    sum.add(reinterpret_cast<const unsigned char*>(body.data()), body.size());
    std::string head(magic, sizeof magic);
    put_u32(head, static_cast<std::uint32_t>(m_made.size()));
    put_u32(head, static_cast<std::uint32_t>(text().size()));
    put_u64(head, sum.h);

    const std::string temporary = m_path + ".tmp" + std::to_string(getpid());
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (out == nullptr)
        return false;
    bool written = std::fwrite(head.data(), 1, head.size(), out) == head.size()
                && std::fwrite(body.data(), 1, body.size(), out) == body.size();
    std::uint64_t at = head.size() + body.size();
    static const unsigned char zeros[alignment] = {};
    for (std::size_t k = 0; k < m_made.size() && written; ++k) {
        const auto stored = m_made[k].matrix->storage();
        written = std::fwrite(zeros, 1, offsets[k] - at, out) == offsets[k] - at
               && std::fwrite(stored.data(), 1, stored.size(), out) == stored.size();
        at = offsets[k] + stored.size();
    }
    written = std::fclose(out) == 0 && written;
    if (written && std::rename(temporary.c_str(), m_path.c_str()) == 0)
        return true;
    std::remove(temporary.c_str());
    return false;
}

} // namespace hnni
