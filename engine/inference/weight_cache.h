#pragma once
// The dense parameter matrices of a model set as a backend lays them out, kept in a file beside
// the models so that the next load maps them instead of converting and re-laying every weight.
// Beside them it keeps each model's structure (its image without those weights, see
// model_structure), so that the next load need not read the models' images at all.
// The file is a cache: it names the source it was made from and the layout it holds, every
// record is checked against the matrix being loaded (shape, size, and a fingerprint of the
// source weights when the model is read from its image), and anything that does not match is
// laid out from the model image as usual and the file written anew. A damaged file is never
// trusted past its checks.
//
// One loading thread. The mapping is read-only and stays valid while the cache lives (matrices
// taken from it read it), so the cache must outlive every matrix it gave. A save in the
// background reads the recorded matrices: its owner waits for it before they go.
//
// File: "QLWCACH2", a u32 record count, a u32 text length, a u64 checksum of the text and the
// records, the text (source identity, a newline, the layout), then records of i32 rows, i32 cols,
// u64 offset, u64 size, u64 fingerprint; then the structures: a u32 model count, a u32 length and
// a u64 checksum of what follows, and per model a u32 name length, the name, a u32 structure
// length and the structure; each record's bytes start on a 64-byte boundary after all that.
// All fields little-endian.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <future>
#include <string_view>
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
    // when the next record does not match (from then on nothing more is taken). Without
    // source_rows the record's shape alone is checked, which only the structure being served
    // may ask: its source is the file the cache's identity was checked against.
    std::unique_ptr<matrix_dense> take(backend& maker, int rows, int cols, const unsigned char* source_rows);
    // Notes a matrix just made (taken or laid out), in load order, for save().
    void record(const matrix_dense& m, const unsigned char* source_rows);

    // The structure kept of the model named `model` when it is the next one the cache holds and
    // nothing has diverged; it is served until loaded() or the next call. Empty otherwise: the
    // model is then loaded from its image as usual.
    std::string_view structure(const std::string& model);
    // Notes a model just loaded whole, in load order, for save(): the image it was loaded from
    // (its structure when structure() gave it).
    void loaded(const std::string& model, const unsigned char* image, int size);
    // Whether structure() gave any structure since the cache was opened or restarted.
    bool served_structure() const { return m_served_any; }
    // Forgets what the file held: from now on the cache only records, and save() writes it anew.
    // The mapping stays, so matrices already taken from it stay valid.
    void restart();

    // Every record and structure was taken, every matrix made came from a record, and every
    // model loaded from its structure.
    bool complete() const;
    // Writes the recorded matrices to the path (a temporary file renamed over it); false when
    // the file cannot be written, which leaves any earlier file in place.
    bool save() const;
    // save() on the process's background writer (see background_writer.h), so that a load need
    // not wait for the file to be written. Nothing may be taken, recorded or restarted until
    // wait_for_save() returned.
    void save_in_background();
    // Waits for a save in the background, if one runs; the destructor waits too.
    void wait_for_save();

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
    struct kept_structure {
        std::string_view model;
        std::string_view structure; // both in m_head
    };
    struct loaded_model {
        std::string model;
        int served; // the index of the kept structure it was loaded from, or -1
        std::string structure; // when not served
    };

    bool open();
    bool open(int fd);
    // Extends m_head, the file's first bytes, to the first `end`.
    bool read_through(int fd, std::uint64_t end);
    bool read_structures(int fd, std::uint64_t at, std::uint64_t size, std::uint64_t& end);
    std::string text() const;
    std::string structures() const;

    std::string m_path;
    std::string m_identity;
    std::string m_layout;
    unsigned char* m_map = nullptr; // read-only
    std::size_t m_map_size = 0;
    std::vector<record_entry> m_records;
    std::size_t m_next = 0;
    // The source and fingerprint of the matrix take() just gave, which record() then notes.
    bool m_taken = false;
    const unsigned char* m_taken_source = nullptr;
    std::uint64_t m_taken_fingerprint = 0;
    bool m_diverged = false;
    std::vector<made_matrix> m_made;
    std::string m_head;
    std::vector<kept_structure> m_structures;
    std::size_t m_next_structure = 0;
    bool m_serving = false;
    bool m_served_any = false;
    std::vector<loaded_model> m_loaded;
    std::future<void> m_saving;
};

} // namespace hnni
