#pragma once
// The minimal-standard generator every output distribution owns: state × 16807 mod 2^31 − 1,
// starting at 1; uniform draws in [0, 1) in single precision. A value; one thread at a time.

#include "engine/inference/random_engine.h"

#include <cstdint>

namespace qlslab {

struct lehmer_generator {
    std::uint64_t state = 1;

    // s mod 2^31 − 1, and 1 when that is 0.
    void seed(unsigned int s)
    {
        state = s % 2147483647u;
        if (state == 0)
            state = 1;
    }

    std::uint64_t next() { return hnni::random::draw(state); }

    // The advanced state less one, as a float; values that round up to 2^31 give the largest float below 1.
    float canonical() { return hnni::random::canonical(next()); }

    // 0.005 + 0.99 u, so that the outer half percent of the distribution at either end is never drawn.
    float inner_threshold()
    {
        const float c = static_cast<float>(next() - 1);
        return c >= 2147483648.0f ? 0.99499995f : c * (0.995f - 0.005f) * 4.656612873077393e-10f + 0.005f;
    }
};

} // namespace qlslab
