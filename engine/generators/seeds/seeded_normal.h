#pragma once
// The random draws every generator reproduces bit for bit: the 32-bit Mersenne Twister with its
// standard seeding, and single-precision normal variates by Marsaglia's polar method whose
// spare value belongs to the distribution, not to the generator (re-seeding keeps it).
// Values; one thread at a time.

#include <cmath>
#include <random>

namespace qlx {

// A float in [0, 1) from one generator output.
inline float uniform_float(std::mt19937& generator)
{
    const float u = static_cast<float>(generator()) * 0x1p-32f;
    return u >= 1.0f ? 0.99999994f : u;
}

struct polar_normal {
    float mean = 0.0f;
    float deviation = 1.0f;
    float saved = 0.0f;
    bool has_saved = false;

    float operator()(std::mt19937& generator)
    {
        float value;
        if (has_saved) {
            has_saved = false;
            value = saved;
        } else {
            float a, b, r;
            do {
                a = 2.0f * uniform_float(generator) - 1.0f;
                b = 2.0f * uniform_float(generator) - 1.0f;
                r = a * a + b * b;
            } while (r > 1.0f || r == 0.0f);
            const float m = std::sqrt(-2.0f * std::log(r) / r);
            saved = a * m;
            has_saved = true;
            value = b * m;
        }
        return value * deviation + mean;
    }

    void drop_saved() { has_saved = false; }
};

} // namespace qlx
