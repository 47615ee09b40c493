#pragma once
// The head of a named frame table: a named entry whose data holds the offset of the first frame
// node table, the frame format and a text. Reading it also gathers the frame offsets from its
// chain of node tables. Used inside one container operation, on the container's thread.

#include "engine/container/frame_specs.h"
#include "engine/container/node_tables.h"

namespace nofs {

class nofs_frame_tablehead : public nofs_namedblock {
public:
    using nofs_namedblock::nofs_namedblock;

    // Reads first table offset, format and text from the data, then the frame list from the chain.
    bool read_content(stream& source);
    bool read_format(stream& source) { return read_frame_format(source, format); }
    std::unique_ptr<nofs_frame_nodetable> first_table();

    // The table content without its leading first-table offset.
    std::string payload() override;
    // Frees every frame and node table, then the head; refuses (frees nothing) when the chain
    // names anything but distinct frames.
    nofs_block release(nofs_master_tablehead& head) override;
    // Rewrites the content in place; refused when its length would differ from the stored one.
    bool write() override;

    frame_specs format;
    std::string text;
    uint64_t first_table_offset = 0;
    std::vector<uint64_t> frames; // frame block offsets in frame order, gathered from the chain
};

// Decodes the frame stored in a frame block; null when the block is damaged.
std::unique_ptr<frame> decode_frame(nofs_block& frame_block, const frame_specs& specs);

} // namespace nofs
