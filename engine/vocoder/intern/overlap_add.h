#pragma once
// The two-hop Hann overlap-add shared by the source generators: each frame adds a windowed
// two-hop segment, and the first hop of the sum leaves as one frame (the tail at the end).
// Owned by one stage.

#include "engine/vocoder/intern/records.h"

#include <vector>

namespace nhv {

class hop_overlap_add {
public:
    hop_overlap_add(int hop, float gain);

    void clear();
    // Slides the sum on by one hop, before a frame's segment is added.
    void advance();
    // Adds window × segment (2·hop samples) into the sum.
    void add(const std::vector<float>& segment);
    // Appends the first hop of the sum (or, for the tail, the second) as a pooled frame.
    void emit(frmbuf_sequence& out, float_pool& pool, bool tail = false) const;

private:
    int m_hop;
    std::vector<float> m_sum;
    std::vector<float> m_window;
};

} // namespace nhv
