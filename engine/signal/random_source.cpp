/*
 * Steps a caller-held congruential state by one multiplication per draw and shapes pairs of
 * uniform draws into Gaussian deviates.
 */
#include "engine/signal/random_source.h"

#include "engine/signal/errors.h"
#include "engine/signal/fast_math.h"

#include <cmath>
#include <cstdlib>

sgm_random_source sgm_seeded_random_source(std::uint32_t seed)
{
    const std::uint32_t s = seed % 2147483647u;
    // Zero would stay zero under the multiplication, so seeds 0 and 2147483647, which both reduce
    // to 0, start at 1.
    return {s == 0 ? 1u : s};
}

float sgm_random_uniform(sgm_random_source* source)
{
    // The product can exceed 32 bits, hence the 64-bit step.
    source->state = static_cast<std::uint32_t>(static_cast<std::uint64_t>(source->state) * 48271u % 2147483647u);
    return static_cast<float>(source->state) * 4.656612873077393e-10f;
}

float* sgm_gaussian_noise_from(sgm_random_source* source, int n)
{
    float* out = static_cast<float*>(sgm_malloc(sizeof(float) * static_cast<size_t>(n > 1 ? n : 1)));
    for (int i = 0; i < n; ++i) {
        const float u1 = sgm_random_uniform(source);
        const float u2 = sgm_random_uniform(source);
        out[i] = dsp_fast_cos(6.2831855f * u2) * std::sqrt(-2.0f * dsp_fast_log(u1));
    }
    return out;
}
