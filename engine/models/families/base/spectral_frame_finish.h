#pragma once
// The tidy-up the acoustic models share once a network frame is denormalized: the voicing
// flag at 0 becomes 0 or 1, the scalar is clamped to [0.01, 3], the five band values after
// the coefficient block to [0, 1] (a NaN band to 1), and the coefficient block goes through
// the DCT operator when there is one.

#include "engine/inference/component.h"

namespace qlslab {

class dct_operator;

constexpr int spectral_band_count = 5;

struct spectral_frame_layout {
    int scalar_at = 1;
    int coef_begin = 0;
    int coef_end = 0;
};

// frame holds at least coef_end + spectral_band_count values; with a DCT operator, work holds
// the coefficient block's width.
void finish_spectral_frame(hnni::vector& frame, const spectral_frame_layout& layout, dct_operator* dct,
                           hnni::vector* work);

} // namespace qlslab
