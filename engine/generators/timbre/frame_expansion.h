#pragma once
// Spreads one segment's encoding over the segment's frames, as the timbre encoders do: a copy
// per frame (scaled when the scale is not 1) and the frame's position inside the segment, 0.5
// for a one-frame segment and 0 to 1 otherwise.

#include "engine/inference/component.h"

#include <cstdint>
#include <deque>
#include <memory>

namespace qlx {

inline void expand_over_frames(const hnni::vector& code, std::int32_t count, float scale,
                               std::deque<std::unique_ptr<hnni::vector>>& copies, std::deque<float>& positions)
{
    const float step = count > 1 ? 1.0f / static_cast<float>(count - 1) : 0.0f;
    for (std::int32_t j = 0; j < count; ++j) {
        auto copy = code.clone();
        if (scale != 1.0f)
            code.scale(*copy, scale);
        copies.push_back(std::move(copy));
        positions.push_back(count == 1 ? 0.5f : static_cast<float>(j) * step);
    }
}

} // namespace qlx
