/*
 * Tests the table of fourth-order filters, the forward and backward filtering built on it, and the
 * noise generators. The filter tests read coefficients back and evaluate the transfer function
 * directly, so a row is judged both by its numbers and by its gain. The noise tests rely on exact
 * equality, because long requests reuse earlier samples and a seeded source must reproduce its
 * output.
 */
#include "engine/signal/band_filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <vector>

namespace {
// Denominator a and numerator b, five coefficients each, with a[0] equal to 1 in the check rows.
struct row {
    std::vector<float> a, b;
};

// Copies the two arrays into vectors and frees them, since the caller owns what
// sgm_iir_coefficients allocates.
row coefficients(const char* kind, float cutoff)
{
    float *a = nullptr, *b = nullptr;
    EXPECT_EQ(sgm_iir_coefficients(kind, &a, &b, cutoff), 5);
    row r{{a, a + 5}, {b, b + 5}};
    std::free(a);
    std::free(b);
    return r;
}

// Evaluates |B / A| on the unit circle at f cycles per sample, so 0 is DC and 0.5 is Nyquist.
// Double precision keeps the small denominators of low cutoffs from being lost in rounding.
double gain_at(const row& r, double f)
{
    std::complex<double> num = 0, den = 0;
    for (int i = 0; i < 5; ++i) {
        const auto z = std::polar(1.0, -2 * M_PI * f * i);
        num += static_cast<double>(r.b[i]) * z;
        den += static_cast<double>(r.a[i]) * z;
    }
    return std::abs(num / den);
}
} // namespace

TEST(BandFilterTable, DesignMatchesTheCheckRows)
{
    struct Case {
        const char* kind;
        float cutoff;
        std::vector<float> b, a;
    } cases[] = {
        {"lowpass", 0.1f, {0.0024777299f, 0.0099109197f, 0.01486638f, 0.0099109197f, 0.0024777299f},
         {1, -2.9141026f, 3.5179272f, -2.0347428f, 0.47291094f}},
        {"highpass", 0.1f, {0.37838775f, -1.513551f, 2.2703264f, -1.513551f, 0.37838775f},
         {1, -2.1738629f, 2.0922468f, -0.93832302f, 0.20850524f}},
        {"highpass", 0.01f, {0.86643511f, -3.4657404f, 5.1986108f, -3.4657404f, 0.86643511f},
         {1, -3.8269641f, 5.4984508f, -3.5152137f, 0.84376484f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.kind << " " << c.cutoff);
        const row r = coefficients(c.kind, c.cutoff);
        for (int i = 0; i < 5; ++i) {
            EXPECT_NEAR(r.b[i], c.b[i], 2e-6 * std::fabs(c.b[i]) + 1e-9);
            EXPECT_NEAR(r.a[i], c.a[i], 2e-6 * std::fabs(c.a[i]));
        }
    }
    // A gain of 0.944 is -0.5 dB. The lowpass has it both at DC and at its edge, the two ends of
    // the passband ripple.
    EXPECT_NEAR(gain_at(coefficients("lowpass", 0.2f), 0.0), 0.944, 1e-3);
    EXPECT_NEAR(gain_at(coefficients("lowpass", 0.2f), 0.2), 0.944, 1e-3); // the edge sits at the row's frequency
    EXPECT_NE(coefficients("lowpass", 0.47f).a, coefficients("lowpass", 0.48f).a);
    EXPECT_NEAR(gain_at(coefficients("bandstop", 0.2f), 0.5), 0.944, 1e-3); // any other kind: highpass
    EXPECT_NEAR(gain_at(coefficients("lowpass", 0.0f), 0.0), 0.929, 1e-3);  // rounded numerator of row 0
}

TEST(BandFilterTable, RowChoiceRoundsHalvesAwayFromZero)
{
    // The row is the cutoff rounded to hundredths and held within 0.01 .. 0.48. So 0.0149 gives
    // 0.01, 0.015 gives 0.02, and both -1 and 0.7 land on an end row.
    struct Case {
        float cutoff, edge;
    } cases[] = {{0.015f, 0.02f}, {0.0149f, 0.01f}, {0.025f, 0.03f}, {0.005f, 0.01f}, {-1.0f, 0.01f},
                 {0.48f, 0.48f}, {0.7f, 0.48f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cutoff);
        const row r = coefficients("lowpass", c.cutoff);
        // Exact comparison is right here, because both cutoffs must pick the same stored row.
        EXPECT_EQ(r.a, coefficients("lowpass", c.edge).a);
        EXPECT_EQ(r.b, coefficients("lowpass", c.edge).b);
    }
}

TEST(Filtfilt, ZeroPhaseBandsKeepTheirPassband)
{
    const int n = 4000;
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = std::sin(2 * M_PI * 0.05 * i) + std::sin(2 * M_PI * 0.3 * i);
    float* low = sgm_filtfilt(x.data(), n, 0.0f, 0.7f / 7); // lowpass at 0.1
    float* band = sgm_filtfilt(x.data(), n, 0.2f, 0.4f);
    // In the middle: the lowpass keeps the slow sine in phase (two passes: 0.944^2), the band the fast one.
    for (int i = 1500; i < 2500; i += 37) {
        // Two passes at the ripple's lowest gain leave 0.944^2 = 0.891 of the sine, an error of up
        // to 0.109, which the tolerance of 0.12 just admits.
        EXPECT_NEAR(low[i], std::sin(2 * M_PI * 0.05 * i), 0.12);
        EXPECT_NEAR(band[i], std::sin(2 * M_PI * 0.3 * i), 0.12);
    }
    float* energy = sgm_band_energy(x.data(), n, 0.2f, 0.4f);
    // The band energy is the squared band signal, sample by sample, with no smoothing over time.
    EXPECT_NEAR(energy[2000], band[2000] * band[2000], 1e-6);
    for (float* p : {low, band, energy})
        std::free(p);
}

TEST(Noise, LongRequestsRepeatAndTileWithCrossFades)
{
    float* g = sgm_gaussian_noise(25000);
    double power = 0;
    for (int i = 0; i < 20000; ++i)
        power += g[i] * g[i];
    // The variance estimate from 20000 samples has a standard deviation of about sqrt(2 / 20000) =
    // 0.01, so 0.05 leaves five of them.
    EXPECT_NEAR(power / 20000, 1.0, 0.05);
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(g[20000 + i], g[i]);
    std::free(g);

    sgm_random_source source = sgm_seeded_random_source(7);
    float* b = sgm_band_noise(50000, 0.1f, 0.2f, &source);
    // Tiles start at 0, 19872 and 39744: past each 128-sample fade they repeat the first tile.
    for (int j = 0; j < 1000; ++j) {
        // The second tile starts at 20000 - 128 = 19872, so sample 20000 is its sample 128, the
        // first one past the fade.
        ASSERT_EQ(b[20000 + j], b[128 + j]);
        ASSERT_EQ(b[39872 + j], b[128 + j]);
    }
    // Sample 19950 is 78 samples into the second tile, inside the fade, where the end of the first
    // tile is still mixed in.
    EXPECT_NE(b[19950], b[78]);

    // Noise of a seeded source is the seed's alone, whatever else draws from the shared generator.
    std::srand(99);
    (void)std::rand();
    // A new source is needed because drawing b has already advanced the first one.
    sgm_random_source again = sgm_seeded_random_source(7);
    float* c = sgm_band_noise(50000, 0.1f, 0.2f, &again);
    EXPECT_TRUE(std::equal(b, b + 50000, c));
    sgm_random_source other = sgm_seeded_random_source(8);
    float* d = sgm_band_noise(50000, 0.1f, 0.2f, &other);
    EXPECT_FALSE(std::equal(b, b + 50000, d));
    for (float* p : {b, c, d})
        std::free(p);
}
