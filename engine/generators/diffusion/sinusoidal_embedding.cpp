/*
 * Encodes one scalar as paired sines and cosines, entry k and entry half + k sharing a frequency.
 */
#include "engine/generators/diffusion/sinusoidal_embedding.h"

#include <cmath>

namespace qlx {

void sinusoidal_embedding(std::vector<float>& out, float v)
{
    const int e = static_cast<int>(out.size());
    const int half = e / 2;
    const float step = 2.0f / static_cast<float>(e);
    for (int k = 0; k < half; ++k) {
        // With a size of 4 the step is 0.5, so the two frequencies are 1 and exp(-4.605), about
        // 0.01.
        const float f = std::exp(-(static_cast<float>(k) * step) * 9.2103405f);
        out[static_cast<std::size_t>(k)] = std::sin(f * v);
        out[static_cast<std::size_t>(half + k)] = std::cos(f * v);
    }
    if (e % 2 == 1)
        out[static_cast<std::size_t>(e - 1)] = 0.0f;
}

} // namespace qlx
