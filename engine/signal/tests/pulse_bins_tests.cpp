#include "engine/signal/pulse_bins.h"

#include "engine/signal/fast_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace pulse_bins_tests {
constexpr int k_bins = 23; // two eight-bin blocks, a four-bin block and a tail

std::vector<float> wave(float scale, float offset)
{
    std::vector<float> v(k_bins + 1);
    for (int k = 0; k <= k_bins; ++k)
        v[k] = offset + scale * std::sin(1.7f * static_cast<float>(k) + offset);
    return v;
}
} // namespace pulse_bins_tests

using pulse_bins_tests::k_bins;
using pulse_bins_tests::wave;

// Every bin gets the bits of the one-bin formula, whichever width of the loop takes it.
TEST(PulseBins, EveryWidthGivesTheOneBinResults)
{
    std::vector<float> bins(k_bins + 1);
    sgm_pulse_ramp(bins.data(), k_bins + 1, 44100.0f, 2048.0f);
    const std::vector<float> lf = wave(0.01f, 0.02f), residual = wave(3.0f, 0.1f), theta = wave(2.0f, -0.3f);
    std::vector<float> magnitude(k_bins + 1, 0.0f);
    sgm_pulse_magnitudes(lf.data(), bins.data(), 0.7f, 22050.0f, k_bins, magnitude.data());
    std::vector<float> re = wave(1.0f, 0.5f), im = wave(1.0f, -0.5f);
    const std::vector<float> re0 = re, im0 = im;
    const float step = 2.0f * static_cast<float>(M_PI) * 37.25f / 2048.0f;
    sgm_pulse_add(residual.data(), theta.data(), magnitude.data(), step, k_bins, re.data(), im.data());
    for (int k = 1; k <= k_bins; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(bins[k], static_cast<float>(k) * 44100.0f / 2048.0f);
        ASSERT_EQ(magnitude[k], 22050.0f / (0.7f * bins[k]) * lf[k - 1]);
        const float q = residual[k] - static_cast<float>(M_PI / 2.0) + theta[k] - step * static_cast<float>(k);
        ASSERT_EQ(re[k], re0[k] + dsp_fast_cos(q) * magnitude[k]);
        ASSERT_EQ(im[k], im0[k] + dsp_fast_sin(q) * magnitude[k]);
    }

    // Levels with and without a shaping cutoff inside the bins, against one bin per call.
    sgm_pulse_callback shape{};
    shape.cutoff = bins[11];
    shape.slope = 1.5f;
    const std::vector<float> level = wave(20.0f, -10.0f);
    const sgm_pulse_callback* shapes[] = {nullptr, &shape};
    for (const sgm_pulse_callback* s : shapes) {
        std::vector<float> all_re = re0, all_im = im0, one_re = re0, one_im = im0;
        sgm_pulse_apply_levels(level.data(), bins.data(), s, k_bins + 1, all_re.data(), all_im.data());
        for (int k = 0; k <= k_bins; ++k)
            sgm_pulse_apply_levels(&level[k], &bins[k], s, 1, &one_re[k], &one_im[k]);
        EXPECT_EQ(all_re, one_re);
        EXPECT_EQ(all_im, one_im);
    }
}

// Eight at a time as four at a time, in every quadrant and at the origin; within the stated
// accuracy of the library's arc tangent.
TEST(PulseBins, ResidualAnglesAgreeAcrossWidths)
{
    std::vector<float> sines = wave(1.0f, 0.0f), cosines = wave(1.0f, 1.3f);
    sines.resize(16);
    cosines.resize(16);
    sines[3] = cosines[3] = 0.0f;
    std::vector<float> all(16), fours(16);
    sgm_pulse_residual_angles(sines.data(), cosines.data(), all.data(), 16);
    for (int k = 0; k < 16; k += 4)
        sgm_pulse_residual_angles(&sines[k], &cosines[k], &fours[k], 4);
    EXPECT_EQ(all, fours);
    EXPECT_EQ(all[3], 0.0f);
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(all[k], std::atan2(sines[k], cosines[k]), 3e-7) << k;
}
