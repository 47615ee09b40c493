#pragma once
// Per-segment (per-note) pitch figures that steer the guided diffusion samplers: the drift
// (how far the pitch moves across a segment) and the offset (how high its upper part lies
// above the segment's reference), measured on a pitch sequence, and the spreading of
// per-segment values onto a smooth per-frame curve. Plain values; one thread at a time.

#include "engine/inference/component.h"

#include <cstdint>
#include <vector>

namespace qlx {

class phoneticf0_format;

struct f0_segment_targets {
    const phoneticf0_format* format = nullptr;
    std::vector<std::int32_t> frame_counts; // one per segment, laid end to end from frame 0
    std::vector<float> reference;           // per segment
    std::vector<bool> voiced;               // per frame; only flagged frames are measured
    std::vector<float> target_drift;        // per segment; NaN = none
    std::vector<float> target_offset;       // per segment; NaN = none
    std::vector<float> drift;               // measured
    std::vector<float> offset;              // measured

    // Measures drift and offset of every segment on value 0 of each frame of y.
    void measure(const hnni::sequence& y);
};

// The element a full ascending sort would put at (int)((size - 1) × q); values must not be empty.
float quantile(const std::vector<float>& values, float q);

// n per-frame values: each segment's value weighted by a soft window over its frames and five
// frames either side, overlapping windows adding up.
std::vector<float> spread_segment_values(const std::vector<std::int32_t>& frame_counts,
                                         const std::vector<float>& values, int n);

} // namespace qlx
