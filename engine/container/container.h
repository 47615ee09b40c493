#pragma once
// A voice-database container: named entries and named frame tables in one random-access file,
// read and written in place. The five reading operations (exists, read_file, read_frames,
// frame_count, read_frame_format) may be called from several threads at once; every other
// operation must run alone, from one writer thread. The frame operations hold the container's
// mutex shared only while they look up a table head already read, and read frames at their
// positions without it, so that the engines of many groups read one voice without waiting.
// Failures are reported through results: false, empty, -1. Nothing of its own is thrown.

#include "engine/container/block_file.h"
#include "engine/container/block_iterator.h"
#include "engine/container/frame.h"
#include "engine/container/frame_specs.h"
#include "engine/container/stream.h"

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace nofs {

class nofs_master_tablehead;
class nofs_frame_tablehead;

// Bytes that reads fill without clearing them first; kept and grown across reads.
struct byte_buffer {
    std::unique_ptr<unsigned char[]> data;
    size_t capacity = 0;
};

class container {
public:
    static constexpr uint32_t magic = 0xF580;
    static constexpr uint32_t version_written = 10;
    static constexpr uint64_t header_size = 16;

    // Takes the stream over. With initialise, an empty stream is formatted as an empty container;
    // a stream that holds anything else than a container is refused and left untouched.
    container(std::unique_ptr<stream> source, bool initialise);
    // Closes; a failed final flush is reported on standard error.
    ~container();

    container(const container&) = delete;
    container& operator=(const container&) = delete;

    bool is_open() const { return m_head != nullptr; }
    // Why the container did not open; empty when it did.
    const std::string& open_error() const { return m_open_error; }

    // Writes the master table when it changed, then stops using the stream. False when that
    // final write failed: the changes since the last flush are then lost.
    bool close();
    // Closes and hands the stream back (null when it was already handed back).
    std::unique_ptr<stream> release_stream();
    // Writes header and master table and flushes the stream; false when any of it failed.
    bool flush();

    std::vector<std::string> list_files();
    bool exists(const std::string& name);
    std::string read_file(const std::string& name);
    // The data of a plain named entry into `into`, which grows when it is too small and is not
    // cleared first, so one buffer serves many reads; the entry's size, or -1 when it is
    // missing, damaged or no plain data (read_file still reads a frame table's text).
    int64_t read_file_into(const std::string& name, byte_buffer& into);
    // Replaces or adds an entry; the old entry of that name stays until the new one is written.
    bool write_file(const std::string& name, const std::string& content);
    bool remove(const std::string& name);

    bool create_frame_table(const std::string& name, const frame_specs& specs, const std::string& text);
    bool append_frames(const std::string& name, const std::vector<frame>& frames);
    // Frames first to last - 1 (last < 0: to the end); empty on any failure, never partial.
    std::vector<frame> read_frames(const std::string& name, int first, int last);
    int frame_count(const std::string& name);
    // Fills the outputs given (each may be null); false when the name is no readable frame table.
    bool read_frame_format(const std::string& name, frame_specs* specs, int* count, std::string* text);

    block_iterator begin();
    block_iterator end();

private:
    bool open(bool initialise);
    bool refuse(std::string reason);
    bool format();
    uint64_t find(const std::string& name);
    uint64_t find_locked(const std::string& name);
    uint64_t allocate(uint32_t size);
    bool give_back(uint64_t offset);
    bool write_tables();
    bool write_frame_chain(nofs_frame_tablehead& head);
    std::shared_ptr<const nofs_frame_tablehead> frame_table(const std::string& name);
    // The head from the cache under the mutex held shared; a first read takes it exclusively.
    std::shared_ptr<const nofs_frame_tablehead> shared_frame_table(const std::string& name);
    // Reads the blocks of frames offsets[begin, stop), which lie in rising file order.
    bool read_run(const std::vector<uint64_t>& offsets, size_t begin, size_t stop, std::string& run);
    void forget_frame_tables();

    std::unique_ptr<stream> m_stream;
    block_file m_file;
    std::unique_ptr<nofs_master_tablehead> m_head; // null while not open
    std::string m_open_error;
    // Frame table heads already read, by name: a range read then needs neither a lookup nor a
    // walk of the node tables. Guarded by m_mutex; emptied by every operation that writes.
    // Readers that use the stream's own position (every lookup by name) hold it exclusively.
    std::unordered_map<std::string, std::shared_ptr<const nofs_frame_tablehead>> m_frame_tables;
    std::shared_mutex m_mutex;
};

} // namespace nofs
