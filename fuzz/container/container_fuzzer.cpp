// Any byte string as a container: opening, listing, reading every entry and frame table, then
// removing, rewriting and appending, flushing and reading the result again must never crash.

#include "engine/container/container.h"
#include "engine/container/memstream.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// Results are thrown away, since the calls only have to return. The frame calls run just for
// entries whose format could be read.
void read_everything(nofs::container& c)
{
    for (const std::string& name : c.list_files()) {
        c.exists(name);
        c.read_file(name);
        nofs::frame_specs specs;
        int count = 0;
        std::string text;
        if (c.read_frame_format(name, &specs, &count, &text)) {
            c.frame_count(name);
            c.read_frames(name, 0, -1);
            // For short tables the end lies beyond the last frame: a count of 4 asks for 2 to 5.
            c.read_frames(name, count / 2, count / 2 + 3);
        }
    }
}

void write_into(nofs::container& c)
{
    // The names are copied first, because the loop removes and rewrites the entries it walks over.
    const auto names = c.list_files();
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        // Frames are appended before the entry is removed or rewritten, so both also meet tables
        // that have just grown.
        const auto frames = c.read_frames(name, 0, 4);
        if (!frames.empty())
            c.append_frames(name, frames);
        if (i % 2 == 0)
            c.remove(name);
        else
            c.write_file(name, "rewritten");
    }
    c.write_file("added", std::string(300, 'x'));
    c.flush();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    nofs::container c(std::make_unique<nofs::memstream>(data, size, 4096), false);
    if (!c.is_open())
        return 0;
    read_everything(c);
    write_into(c);

    // The stream was flushed at the end of write_into, so the second container parses what the
    // first one wrote.
    auto written = c.release_stream();
    nofs::container reopened(std::move(written), false);
    read_everything(reopened);
    return 0;
}
