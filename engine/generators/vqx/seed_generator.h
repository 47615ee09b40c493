#pragma once
// Seeds of the VQ-VAE timbre sampler's two random engines, one record per frame: frames come in
// groups, and every group's seeds hash a window of the phoneme tokens of the current and the
// preceding segments, the group number and the tags of the neighbouring segments, so equal
// contexts draw equal noise and codes. A segment's records need the following segment's tag,
// so an item is released once the next one is fed or the stream is declared final.
// One thread at a time.

#include <cstdint>
#include <deque>
#include <vector>

namespace qlx::vqx {

struct seed_record {
    std::int32_t index_in_group;
    std::uint32_t code_seed;
    std::uint32_t noise_seed;
};

// What the code sampler needs of a seed record.
struct code_seed {
    std::int32_t index_in_group;
    std::uint32_t seed;
};

class seed_generator {
public:
    // A new stream with the tokens of context_length earlier segments in every window and
    // groups of group_size frames (which must be positive).
    void reset(std::uint64_t context_length, std::uint64_t group_size);
    // The last reset again.
    void reset();
    void feed(std::int32_t token, std::int32_t tag, std::int32_t count);
    // Appends the records of every releasable item; a final read closes the stream.
    std::size_t read(std::vector<seed_record>& out, bool final);

private:
    struct item {
        std::int32_t count;
        std::int32_t tag;
    };

    void release(std::vector<seed_record>& out);

    std::deque<item> m_pending;
    std::deque<std::int32_t> m_history;
    std::vector<std::uint32_t> m_window;
    std::uint64_t m_context_length = 0;
    std::uint64_t m_seed_group_size = 0;
    std::int32_t m_prev_tag = 0;
    bool m_is_final = true;
};

} // namespace qlx::vqx
