#pragma once
// The minimal-standard random engine every backend draws its fills from, and the two fills
// built on it. Shared by all backends so that one seed gives one stream of values everywhere;
// the caller decides the order in which elements are stored.

#include <cmath>
#include <cstdint>

namespace hnni::random {

// Advances the engine and returns the draw (1 to 2^31 - 2).
inline std::uint64_t draw(std::uint64_t& state)
{
    state = (16807 * state) % 2147483647;
    return state;
}

// A float in [0, 1) from one draw.
inline float canonical(std::uint64_t d)
{
    const float u = static_cast<float>(d - 1) * 0x1p-31f;
    return u >= 1.0f ? 0.99999994f : u;
}

// store(k, value) receives the k-th value for k from 0 to n - 1.
template <typename Store>
void fill_uniform(std::uint64_t& state, std::int64_t n, float lo, float hi, Store store)
{
    const float width = hi - lo;
    for (std::int64_t k = 0; k < n; ++k) {
        const float scaled = canonical(draw(state)) * width;
        store(k, scaled + lo);
    }
}

// Marsaglia's polar method; the spare value of a pair lives only for the duration of one call.
template <typename Store>
void fill_normal(std::uint64_t& state, std::int64_t n, float mean, float stddev, Store store)
{
    bool has_spare = false;
    float spare = 0.0f;
    for (std::int64_t k = 0; k < n; ++k) {
        float value;
        if (has_spare) {
            value = spare;
            has_spare = false;
        } else {
            float a, b, r2;
            do {
                a = 2.0f * canonical(draw(state)) - 1.0f;
                b = 2.0f * canonical(draw(state)) - 1.0f;
                const float aa = a * a;
                const float bb = b * b;
                r2 = aa + bb;
            } while (r2 > 1.0f || r2 == 0.0f);
            const float m = std::sqrt(-2.0f * std::log(r2) / r2);
            spare = a * m;
            has_spare = true;
            value = b * m;
        }
        const float scaled = value * stddev;
        store(k, scaled + mean);
    }
}

} // namespace hnni::random
