#pragma once
// A caller-owned, seeded random source for reproducible dither and noise: the Park-Miller
// minimal standard generator, drawn as the C library's rand() is scaled by the noise routines.
// One thread at a time per source.
#include <cstdint>

struct sgm_random_source {
    std::uint32_t state; // in [1, 2^31 - 2]
};

sgm_random_source sgm_seeded_random_source(std::uint32_t seed);
// Uniform in (0, 1) at the resolution of rand() * 2^-31.
float sgm_random_uniform(sgm_random_source* source);
// n Gaussian deviates by the formula of sgm_gaussian_noise, every one drawn fresh; malloc'd.
float* sgm_gaussian_noise_from(sgm_random_source* source, int n);
