/*
 * Keeps laid-out matrices between loads in one file that is checked when opened, mapped, and
 * replaced whole when saved. The constructor reads everything before the weights into m_head and
 * maps the file. A load then moves two cursors, m_next over the records and m_next_structure over
 * the structures, so it has to ask in the order they were saved: structure(), then take() and
 * record() for the matrices, then loaded(). A matrix that does not match sets m_diverged, which
 * stops all serving until restart(). complete() tells whether the load and the file agreed
 * throughout, and save() writes what record() and loaded() noted.
 */
#include "engine/inference/weight_cache.h"

#include "engine/inference/background_writer.h"
#include "engine/inference/backend.h"
#include "engine/inference/byte_reader.h"
#include "engine/inference/model_structure.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hnni {

namespace {

constexpr char magic[8] = {'Q', 'L', 'W', 'C', 'A', 'C', 'H', '2'};
constexpr std::size_t header_size = 24;
constexpr std::size_t record_size = 32;
constexpr std::size_t structures_header_size = 16;
// Enough for the header, the table and the structures of a voice's models in one read, mostly.
constexpr std::uint64_t first_read = 32 * 1024;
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

// 64-bit FNV-1a, fed piece by piece. Integers go in low byte first, so the result does not depend
// on the host's byte order.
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

// One little-endian word of the structures in one load on a little-endian host.
std::uint64_t load_u64(const unsigned char* p)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    } else {
        return read_u64(p);
    }
}

// A checksum of the structures, which may run to tens of kilobytes: four lanes of 8-byte words,
// so that it costs little beside reading them.
std::uint64_t checksum_of(const unsigned char* p, std::size_t n)
{
    constexpr std::uint64_t prime = 0x100000001b3ull;
    std::uint64_t lanes[4] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                              0xD6E8FEB86659FD93ull};
    std::size_t k = 0;
    // Whole 32-byte blocks go to the lanes, one word each, and the tail goes to the FNV below: of
    // 70 bytes, two blocks take 64 and the last 6 are added singly.
    for (; k + 32 <= n; k += 32)
        for (int l = 0; l < 4; ++l) {
            const std::uint64_t mixed = (lanes[l] ^ load_u64(p + k + 8 * l)) * prime;
            // A product carries changes only towards the high bits; rotating left by 29 brings
            // those down, so that the next multiplication spreads them again.
            lanes[l] = (mixed << 29) | (mixed >> 35);
        }
    fnv f;
    f.add(static_cast<std::uint64_t>(n));
    for (const std::uint64_t lane : lanes)
        f.add(lane);
    f.add(p + k, n - k);
    return f.h;
}

// Ties a record to the weights it was laid out from without reading them all: the shape and
// three 64-byte samples of the source (its start, middle and end).
std::uint64_t fingerprint_of(int rows, int cols, const unsigned char* source_rows)
{
    fnv f;
    f.add(static_cast<std::uint64_t>(rows));
    f.add(static_cast<std::uint64_t>(cols));
    // Widened before multiplying, so the byte count is not computed in int. For 10 × 10 floats n
    // is 400 and the samples start at 0, 168 and 336; below 64 bytes all three are the whole
    // source.
    const std::size_t n = 4 * static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    const std::size_t sample = n < 64 ? n : 64;
    f.add(source_rows, sample);
    f.add(source_rows + (n - sample) / 2, sample);
    f.add(source_rows + n - sample, sample);
    return f.h;
}

// Whether bytes are a structure as model_structure makes them: one node tree to their end,
// whose dense parameter nodes hold their shape alone. Its length fits an int (see read_structures).
bool is_structure(std::string_view kept)
{
    // Making a structure of a structure must give back the same bytes; anything else differs from
    // its own result and is refused.
    return model_structure(reinterpret_cast<const unsigned char*>(kept.data()), static_cast<int>(kept.size())) == kept;
}

std::uint64_t aligned(std::uint64_t offset)
{
    // Rounds up to the next multiple of 64: 130 becomes 192, while 128 stays as it is.
    return (offset + alignment - 1) / alignment * alignment;
}

} // namespace

weight_cache::weight_cache(std::string path, std::string identity, std::string layout)
    : m_path(std::move(path))
    , m_identity(std::move(identity))
    , m_layout(std::move(layout))
{
    // A failed open may already have filled m_head, m_records or m_structures before the check
    // that failed, so all of them are emptied. No matrix has been taken yet, so a mapping can go
    // too.
    if (!open()) {
        restart();
        if (m_map != nullptr)
            munmap(m_map, m_map_size);
        m_map = nullptr;
    }
}

weight_cache::~weight_cache()
{
    // The background save reads this object's members and may read matrices that lie in the
    // mapping, so it has to end before either goes.
    wait_for_save();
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

// Reads just the bytes not yet held, and a short read counts as failure, so callers first check
// end against the file's size. Growing m_head may move it: pointers into it must be fetched again
// after each call.
bool weight_cache::read_through(int fd, std::uint64_t end)
{
    const std::size_t have = m_head.size();
    if (end <= have)
        return true;
    m_head.resize(static_cast<std::size_t>(end));
    const std::size_t more = m_head.size() - have;
    return pread(fd, m_head.data() + have, more, static_cast<off_t>(have)) == static_cast<ssize_t>(more);
}

bool weight_cache::open(int fd)
{
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < static_cast<off_t>(header_size))
        return false;
    const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    // The header, the table and the structures are read, mostly in the first read; only the
    // weights are mapped, and their pages come in as the kernels first read them.
    if (!read_through(fd, std::min<std::uint64_t>(size, first_read)))
        return false;
    const auto* head = reinterpret_cast<const unsigned char*>(m_head.data());
    if (std::memcmp(head, magic, sizeof magic) != 0)
        return false;
    const std::uint32_t count = bytes::read_u32(head + 8);
    const std::uint32_t text_length = bytes::read_u32(head + 12);
    const std::uint64_t checksum = read_u64(head + 16);
    const std::string expected = text();
    if (text_length != expected.size() || text_length > longest_text)
        return false;
    const std::uint64_t table = header_size + text_length;
    // Dividing the room left avoids a product built from an unchecked count. With a file of 1000
    // bytes and a table at 100, 900 / 32 allows at most 28 records.
    if (table > size || count > (size - table) / record_size)
        return false;
    const std::uint64_t table_end = table + static_cast<std::uint64_t>(count) * record_size;
    if (!read_through(fd, table_end))
        return false;
    // Fetched again, since the read above may have moved m_head.
    head = reinterpret_cast<const unsigned char*>(m_head.data());
    fnv sum;
    sum.add(head + header_size, table_end - header_size);
    // The text has to equal this cache's identity and layout byte for byte; a file made from
    // another source fails here even with a correct checksum.
    if (sum.h != checksum || std::memcmp(head + header_size, expected.data(), text_length) != 0)
        return false;
    std::uint64_t structures_end = 0;
    if (!read_structures(fd, table_end, size, structures_end))
        return false;
    head = reinterpret_cast<const unsigned char*>(m_head.data());

    // The records lie one after another, as save() writes them: no two share bytes.
    m_records.reserve(count);
    // The lowest offset the next record may use. It starts after the structures, so no weights can
    // overlap what was parsed.
    std::uint64_t free_from = structures_end;
    for (std::uint32_t k = 0; k < count; ++k) {
        const unsigned char* r = head + table + static_cast<std::uint64_t>(k) * record_size;
        const record_entry e{bytes::read_i32(r), bytes::read_i32(r + 4), read_u64(r + 8), read_u64(r + 16),
                             read_u64(r + 24)};
        // The offset is compared with the file's size before the subtraction, which would
        // otherwise wrap; the record's length is then held against what remains, with no sum that
        // could overflow.
        if (e.rows <= 0 || e.cols <= 0 || e.offset % alignment != 0 || e.offset < free_from || e.offset > size
            || e.size > size - e.offset)
            return false;
        free_from = e.offset + e.size;
        m_records.push_back(e);
    }
    // Read-only: a matrix copies its elements before it writes.
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED)
        return false;
    // The whole file is mapped from its first byte, so record offsets index m_map directly. The
    // mapping outlasts the descriptor that open() closes.
    m_map = static_cast<unsigned char*>(map);
    m_map_size = size;
    return true;
}

// The structures section after the table: its header, then the kept models, all checked
// against the file's size before anything is read.
bool weight_cache::read_structures(int fd, std::uint64_t at, std::uint64_t size, std::uint64_t& end)
{
    if (structures_header_size > size - at || !read_through(fd, at + structures_header_size))
        return false;
    const auto* head = reinterpret_cast<const unsigned char*>(m_head.data()) + at;
    const std::uint32_t count = bytes::read_u32(head);
    const std::uint64_t length = bytes::read_u32(head + 4);
    const std::uint64_t checksum = read_u64(head + 8);
    at += structures_header_size;
    // Each model needs at least two 4-byte lengths, so length / 8 bounds the count before it sizes
    // the reservation below: 80 bytes can hold no more than 10 models.
    if (length > size - at || count > length / 8 || !read_through(fd, at + length))
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(m_head.data()) + at;
    if (checksum_of(p, length) != checksum)
        return false;
    // The kept names and structures are views into m_head, so it must not grow or change while
    // they are in use. This is the last read that extends it.
    const std::string_view all = std::string_view(m_head).substr(at, length);
    std::uint64_t k = 0;
    // Takes one length-prefixed string and moves k past it. k never exceeds length, so the
    // subtractions cannot wrap; the INT32_MAX limit lets is_structure() pass the size as an int.
    const auto field = [&](std::string_view& out) {
        if (length - k < 4)
            return false;
        const std::uint64_t n = bytes::read_u32(p + k);
        k += 4;
        if (n > length - k || n > INT32_MAX)
            return false;
        out = all.substr(k, n);
        k += n;
        return true;
    };
    m_structures.reserve(count);
    for (std::uint32_t s = 0; s < count; ++s) {
        kept_structure kept;
        if (!field(kept.model) || !field(kept.structure) || !is_structure(kept.structure))
            return false;
        m_structures.push_back(kept);
    }
    end = at + length;
    // Bytes left over after the last model make the section invalid, even though its checksum
    // held.
    return k == length;
}

std::unique_ptr<matrix_dense> weight_cache::take(backend& maker, int rows, int cols, const unsigned char* source_rows)
{
    // Cleared before any return, so that a failed take() cannot lend an earlier matrix's
    // fingerprint to the next record().
    m_taken = false;
    if (m_diverged || m_next >= m_records.size() || (source_rows == nullptr && !m_serving))
        return nullptr;
    const record_entry& e = m_records[m_next];
    std::unique_ptr<matrix_dense> view;
    if (e.rows == rows && e.cols == cols
        && (source_rows == nullptr || e.fingerprint == fingerprint_of(rows, cols, source_rows)))
        view = maker.new_matrix_dense_over(rows, cols, m_map + e.offset, static_cast<std::size_t>(e.size));
    // A null from the backend counts as a mismatch just as a wrong shape does. The cursor stays
    // put, and later calls return at the top without trying another record.
    if (!view) {
        m_diverged = true;
        return nullptr;
    }
    ++m_next;
    m_taken = true;
    m_taken_source = source_rows;
    m_taken_fingerprint = e.fingerprint;
    return view;
}

void weight_cache::record(const matrix_dense& m, const unsigned char* source_rows)
{
    // A matrix just taken keeps the fingerprint from the file, which saves sampling the source
    // again. When a structure is served both sources are null and still compare equal, and that is
    // the one way a matrix without source is accepted.
    const bool taken = m_taken && source_rows == m_taken_source;
    m_taken = false;
    if (taken)
        m_made.push_back({&m, m_taken_fingerprint});
    else if (source_rows != nullptr)
        m_made.push_back({&m, fingerprint_of(m.rows(), m.cols(), source_rows)});
    else
        m_diverged = true; // nothing to tie the matrix to: this load is not kept
}

// The cursor does not move here but in loaded(), so asking again for the same model before then
// gives the same structure.
std::string_view weight_cache::structure(const std::string& model)
{
    m_serving = false;
    if (m_diverged || m_next_structure >= m_structures.size() || m_structures[m_next_structure].model != model)
        return {};
    m_serving = true;
    m_served_any = true;
    return m_structures[m_next_structure].structure;
}

void weight_cache::loaded(const std::string& model, const unsigned char* image, int size)
{
    // A served model is noted by index, without copying its structure, and only then does the
    // cursor advance. If the file keeps A and B and the load runs A, X, B, then X is noted with -1
    // and B can still be served, provided no matrix diverged; complete() is false because of X.
    if (m_serving) {
        m_loaded.push_back({model, static_cast<int>(m_next_structure), {}});
        ++m_next_structure;
    } else {
        m_loaded.push_back({model, -1, model_structure(image, size)});
    }
    m_serving = false;
}

// The notes of the current load go as well, so the models have to be loaded again from the first
// for save() to write a whole set.
void weight_cache::restart()
{
    m_records.clear();
    m_next = 0;
    m_taken = false;
    m_diverged = false;
    m_made.clear();
    // Dropped together with m_head, which these views point into; the served indices in m_loaded
    // go below for the same reason.
    m_structures.clear();
    m_head.clear();
    m_next_structure = 0;
    m_serving = false;
    m_served_any = false;
    m_loaded.clear();
}

bool weight_cache::complete() const
{
    // The cursors show that the file was used up, and the count of made matrices shows that
    // nothing was added: with 3 records all taken but 4 matrices made, the file lacks one.
    if (m_diverged || m_next != m_records.size() || m_made.size() != m_records.size()
        || m_next_structure != m_structures.size())
        return false;
    for (const loaded_model& model : m_loaded)
        if (model.served < 0)
            return false;
    return true;
}

std::string weight_cache::structures() const
{
    std::string entries;
    for (const loaded_model& model : m_loaded) {
        // A served structure is copied out of m_head, so structures() needs m_structures as it was
        // when loaded() noted the index.
        const std::string_view structure = model.served < 0 ? std::string_view(model.structure)
                                                            : m_structures[static_cast<std::size_t>(model.served)].structure;
        put_u32(entries, static_cast<std::uint32_t>(model.model.size()));
        entries += model.model;
        put_u32(entries, static_cast<std::uint32_t>(structure.size()));
        entries += structure;
    }
    std::string section;
    put_u32(section, static_cast<std::uint32_t>(m_loaded.size()));
    put_u32(section, static_cast<std::uint32_t>(entries.size()));
    put_u64(section, checksum_of(reinterpret_cast<const unsigned char*>(entries.data()), entries.size()));
    return section + entries;
}

bool weight_cache::save() const
{
    // A model whose image gave no structure has nothing to be kept under, so the whole save is
    // given up before a file is created.
    for (const loaded_model& model : m_loaded)
        if (model.served < 0 && model.structure.empty())
            return false;
    const std::string kept = structures();
    // The section's length is stored as a u32, and lengths beyond it would be cut short.
    if (kept.size() - structures_header_size > UINT32_MAX)
        return false;
    std::string table;
    // The weights come after everything else, so the sizes of table and structures must be known
    // before the first offset. With 30 bytes of text, 2 records and 100 bytes of structures, 24 +
    // 30 + 64 + 100 = 218 gives 256; if the first matrix takes 100 bytes, the second starts at
    // 384.
    std::uint64_t offset = aligned(header_size + text().size() + m_made.size() * record_size + kept.size());
    std::vector<std::uint64_t> offsets;
    for (const made_matrix& made : m_made) {
        const auto stored = made.matrix->storage();
        // A matrix that offers no stored bytes cannot be mapped back later, so nothing is written.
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
    fnv sum;
    // The sum covers exactly what open() checks, the text and then the records; the structures
    // carry their own.
    const std::string checked = text() + table;
    sum.add(reinterpret_cast<const unsigned char*>(checked.data()), checked.size());
    const std::string body = checked + kept;
    std::string head(magic, sizeof magic);
    put_u32(head, static_cast<std::uint32_t>(m_made.size()));
    put_u32(head, static_cast<std::uint32_t>(text().size()));
    put_u64(head, sum.h);

    // Named apart from any other save of this path, in this process or another.
    static std::atomic<unsigned> saves{0};
    const std::string temporary = m_path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(saves++);
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (out == nullptr)
        return false;
    bool written = std::fwrite(head.data(), 1, head.size(), out) == head.size()
                && std::fwrite(body.data(), 1, body.size(), out) == body.size();
    std::uint64_t at = head.size() + body.size();
    static const unsigned char zeros[alignment] = {};
    for (std::size_t k = 0; k < m_made.size() && written; ++k) {
        const auto stored = m_made[k].matrix->storage();
        // Fills the gap up to the aligned offset. Offsets are the running end rounded up, so a gap
        // is at most 63 bytes and the zeros suffice.
        written = std::fwrite(zeros, 1, offsets[k] - at, out) == offsets[k] - at
               && std::fwrite(stored.data(), 1, stored.size(), out) == stored.size();
        at = offsets[k] + stored.size();
    }
    // fclose stands first so that the file is closed even after a failed write; it also flushes
    // what is buffered, so its own failure counts as a failed write.
    written = std::fclose(out) == 0 && written;
    // The rename replaces the name in one step, so a reader opens either the earlier file or the
    // complete new one. A mapping of the earlier file stays valid, which lets matrices taken from
    // it be saved here.
    if (written && std::rename(temporary.c_str(), m_path.c_str()) == 0)
        return true;
    std::remove(temporary.c_str());
    return false;
}

void weight_cache::save_in_background()
{
    // One save at a time: the earlier one ends before its future is replaced.
    wait_for_save();
    // A cache that cannot be written is made again at the next load.
    m_saving = write_in_background([this] { save(); });
}

void weight_cache::wait_for_save()
{
    // Waiting leaves the future valid, so this may be called repeatedly, and it returns at once
    // when no save was ever started.
    if (m_saving.valid())
        m_saving.wait();
}

} // namespace hnni
