/*
 * Computes all lowpass and highpass rows on the first request and afterwards hands out references
 * into that one static table, which stay valid while the program runs. Each row starts from analog
 * prototype poles that are moved to the band edge, mapped to the z-plane and multiplied out, then
 * gets a numerator scaled to the wanted gain. A few rows finally have their numerators overwritten
 * by fixed values.
 */
#include "engine/signal/band_filter_design.h"

#include <array>
#include <cmath>
#include <complex>

namespace {
using cplx = std::complex<double>;
constexpr int k_rows = 48;
constexpr int k_order = 4;
constexpr double k_ripple_db = 0.5;

struct table {
    std::array<sgm_iir_row, k_rows> lowpass;
    std::array<sgm_iir_row, k_rows> highpass;
};

sgm_iir_row design(bool lowpass, double edge)
{
    // For 0.5 dB this is sqrt(1.1220 - 1) = 0.349, which makes the gain at the bottom of the
    // ripple 0.944.
    const double epsilon = std::sqrt(std::pow(10.0, k_ripple_db / 10.0) - 1.0);
    const double v = std::asinh(1.0 / epsilon) / k_order;
    // Pre-warping cancels the frequency bending of the bilinear transform; an edge of 0.25 gives
    // 1.
    const double warped = std::tan(M_PI * edge);
    // Denominator: product of (1 - z_k z^-1) over the digital poles.
    std::array<cplx, 5> a = {1.0, 0.0, 0.0, 0.0, 0.0};
    for (int k = 1; k <= k_order; ++k) {
        const double theta = (2.0 * k - 1.0) * M_PI / (2.0 * k_order);
        const cplx prototype(-std::sinh(v) * std::sin(theta), std::cosh(v) * std::cos(theta));
        // Multiplying scales the lowpass edge, while dividing by the pole also swaps low and high
        // frequencies.
        const cplx analog = lowpass ? prototype * warped : warped / prototype;
        const cplx pole = (1.0 + analog) / (1.0 - analog);
        // Runs downwards so that a[i - 1] still holds its value from before this pole.
        for (int i = k; i >= 1; --i)
            a[static_cast<size_t>(i)] -= pole * a[static_cast<size_t>(i - 1)];
    }
    // Numerator (1 +- z^-1)^4, scaled to the bottom of the ripple at DC or at Nyquist.
    const double sign = lowpass ? 1.0 : -1.0;
    const double shape[5] = {1.0, 4.0 * sign, 6.0, 4.0 * sign, 1.0};
    const double z = lowpass ? 1.0 : -1.0;
    double num = 0.0, den = 0.0;
    for (int i = 0; i < 5; ++i) {
        num += shape[i] * std::pow(z, -i);
        // The poles come in conjugate pairs, so the imaginary parts cancel up to rounding.
        den += a[static_cast<size_t>(i)].real() * std::pow(z, -i);
    }
    const double gain = 1.0 / std::sqrt(1.0 + epsilon * epsilon) * std::fabs(den / num);
    sgm_iir_row row{};
    for (int i = 0; i < 5; ++i) {
        row.b[i] = static_cast<float>(shape[i] * gain);
        row.a[i] = static_cast<float>(a[static_cast<size_t>(i)].real());
    }
    return row;
}

void set_numerator(sgm_iir_row& row, const float (&b)[5])
{
    for (int i = 0; i < 5; ++i)
        row.b[i] = b[i];
}

table build()
{
    table t{};
    for (int r = 0; r < k_rows; ++r) {
        const double edge = (r + 1) / 100.0;
        t.lowpass[static_cast<size_t>(r)] = design(true, edge);
        t.highpass[static_cast<size_t>(r)] = design(false, edge);
    }
    // The narrowest rows keep their historical rounded numerators.
    set_numerator(t.lowpass[0], {3.36e-7f, 1.343e-6f, 2.015e-6f, 1.343e-6f, 3.36e-7f});
    set_numerator(t.lowpass[1], {5.18e-6f, 2.072e-5f, 3.1079e-5f, 2.072e-5f, 5.18e-6f});
    set_numerator(t.lowpass[2], {2.5298e-5f, 1.0119e-4f, 1.51786e-4f, 1.0119e-4f, 2.5298e-5f});
    // Edges 0.47 and 0.48 mirror the lowpass edges 0.03 and 0.02 about a quarter of the sampling
    // rate, so the numerators match with the odd terms negated.
    set_numerator(t.highpass[46], {2.5298e-5f, -1.0119e-4f, 1.51786e-4f, -1.0119e-4f, 2.5298e-5f});
    set_numerator(t.highpass[47], {5.18e-6f, -2.072e-5f, 3.1079e-5f, -2.072e-5f, 5.18e-6f});
    return t;
}
} // namespace

// The row is not range-checked; callers must keep it within the table.
const sgm_iir_row& sgm_iir_table_row(bool lowpass, int row)
{
    static const table t = build();
    return lowpass ? t.lowpass[static_cast<size_t>(row)] : t.highpass[static_cast<size_t>(row)];
}
