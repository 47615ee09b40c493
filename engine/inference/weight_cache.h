#pragma once
// The dense parameter matrices of a model set as a backend lays them out, kept in a file beside
// the models so that the next load maps them instead of converting and re-laying every weight.
// The file is a cache: it names the source it was made from and the layout it holds, every
// record is checked against the matrix being loaded (shape, size, a fingerprint of the source
// weights), and anything that does not match is laid out from the model image as usual and the
// file written anew. A damaged file is never trusted past its checks.
//
// One loading thread. The mapping is read-only and stays valid while the cache lives (matrices
// taken from it read it), so the cache must outlive every matrix it gave.
//
// File: "QLWCACHE", a u32 record count, a u32 text length, a u64 checksum of the text and the
// records, the text (source identity, a newline, the layout), then records of i32 rows, i32 cols,
// u64 offset, u64 size, u64 fingerprint; each record's bytes start on a 64-byte boundary.
// All fields little-endian.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hnni {

class backend;
class matrix_dense;

class weight_cache {
public:
    // Maps the file at path when it holds weights of `identity` in `layout`; otherwise (missing,
    // stale, damaged) the cache starts empty and only records.
    weight_cache(std::string path, std::string identity, std::string layout);
    ~weight_cache();
    weight_cache(const weight_cache&) = delete;
    weight_cache& operator=(const weight_cache&) = delete;

    // The next dense parameter matrix of rows × cols, whose weights the model image holds as
    // row-major floats at source_rows: a matrix of `maker` reading the cached layout, or null
    // when the next record does not match (from then on nothing more is taken).
    std::unique_ptr<matrix_dense> take(backend& maker, int rows, int cols, const unsigned char* source_rows);
    // Notes a matrix just made (taken or laid out), in load order, for save().
    void record(const matrix_dense& m, const unsigned char* source_rows);

    // Every record was taken, and every matrix made came from a record.
    bool complete() const;
    // Writes the recorded matrices to the path (a temporary file renamed over it); false when
    // the file cannot be written, which leaves any earlier file in place.
    bool save() const;

private:
    struct record_entry {
        std::int32_t rows;
        std::int32_t cols;
        std::uint64_t offset;
        std::uint64_t size;
        std::uint64_t fingerprint;
    };
    struct made_matrix {
        const matrix_dense* matrix;
        std::uint64_t fingerprint;
    };

    bool open();
    bool open(int fd);
    std::string text() const;

    std::string m_path;
    std::string m_identity;
    std::string m_layout;
    unsigned char* m_map = nullptr; // read-only
    std::size_t m_map_size = 0;
    std::vector<record_entry> m_records;
    std::size_t m_next = 0;
    // The source and fingerprint of the matrix take() just gave, which record() then notes.
    const unsigned char* m_taken_source = nullptr;
    std::uint64_t m_taken_fingerprint = 0;
    bool m_diverged = false;
    std::vector<made_matrix> m_made;
};

} // namespace hnni
