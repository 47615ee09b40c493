#pragma once
// Standard normal samples from the minimal-standard generator (× 48271 mod 2^31 − 1) by the
// polar method; the second value of a pair is cached until the owner forgets it.

#include <cmath>
#include <cstdint>
#include <optional>

namespace nhv {

struct normal_noise {
    std::uint64_t state = 1;
    std::optional<float> saved;

    // A value in [−1, 1): the advanced state less one, scaled; a state that rounds up to 2^31
    // gives the largest value below 1.
    float uniform()
    {
        state = state * 48271u % 2147483647u;
        const float u = static_cast<float>(state - 1);
        return u >= 2147483648.0f ? 0.99999988f : u * 9.313225746154785e-10f - 1.0f;
    }

    float sample()
    {
        if (saved) {
            const float v = *saved;
            saved.reset();
            return v;
        }
        float a = 0.0f, b = 0.0f, s = 0.0f;
        do {
            a = uniform();
            b = uniform();
            s = a * a + b * b;
        } while (!(s > 0.0f && s <= 1.0f));
        const float m = std::sqrt(-2.0f * std::log(s) / s);
        saved = a * m;
        return b * m;
    }
};

} // namespace nhv
