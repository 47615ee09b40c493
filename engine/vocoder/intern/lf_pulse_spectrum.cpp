/*
 * Evaluates a closed-form pulse spectrum at a list of frequencies. A table row is interpolated for
 * rd and turned into constants that hold for the whole call, then combined with one angular
 * frequency at a time. One extra evaluation at the start fixes the normalisation, and no state is
 * kept between calls.
 */
#include "engine/vocoder/intern/lf_pulse_spectrum.h"

#include "engine/vocoder/intern/glottal_table.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace nhv {
namespace {

using cfloat = std::complex<float>;

glottal_row row_for(float rd)
{
    const float* grid_end = glottal_rd_grid + glottal_rows;
    // Finds the first grid value strictly above rd, so an rd on a grid point gives t = 0 and
    // exactly its row. From 6.0 up the last row holds, below 0.01 the first.
    const float* above = std::upper_bound(glottal_rd_grid, grid_end, rd);
    if (above == grid_end)
        return glottal_rows_table[glottal_rows - 1];
    const auto j = static_cast<int>(above - glottal_rd_grid);
    if (j == 0)
        return glottal_rows_table[0];
    const float t = (rd - glottal_rd_grid[j - 1]) / (glottal_rd_grid[j] - glottal_rd_grid[j - 1]);
    const glottal_row& a = glottal_rows_table[j - 1];
    const glottal_row& b = glottal_rows_table[j];
    const auto mix = [t](float x, float y) { return x + t * (y - x); };
    return {mix(a.te, b.te), mix(a.tp, b.tp), mix(a.ta, b.ta), mix(a.log_epsilon, b.log_epsilon),
            mix(a.log_alpha, b.log_alpha)};
}

struct pulse {
    // Initialisation follows this order, so te, wg and alpha must stay ahead of s, c and e0, which
    // are computed from them.
    float te, ta, wg, epsilon, alpha, s, c, e0, d_used, growth;

    // e0 scales the open phase e0 · exp(alpha · t) · sin(wg · t) to -1 at t = te.
    explicit pulse(const glottal_row& r)
        : te(r.te * 0.005f), ta(r.ta * 0.005f), wg(628.31854f / r.tp), epsilon(std::exp(r.log_epsilon)),
          alpha(std::exp(r.log_alpha)), s(std::sin(wg * te)), c(std::cos(wg * te)),
          e0(-1.0f / (s * std::exp(alpha * te))), growth(std::exp(alpha * te))
    {
        const float d = epsilon * (1.0f - epsilon * ta);
        d_used = d >= 1.0f ? d : 0.0f;
    }

    // One sine-cosine pair per frequency, a second one only when the return phase needs it.
    cfloat at(float w) const
    {
        float sin_te = 0.0f, cos_te = 0.0f;
        sincosf(w * te, &sin_te, &cos_te);
        const cfloat turn_te(cos_te, -sin_te); // exp(-i w Te)
        const cfloat sv(alpha, -w);
        const cfloat open = e0 * (growth * turn_te * (sv * s - wg * c) + wg) /
                            cfloat(alpha * alpha - wg * wg - w * w, -2.0f * alpha * w);
        cfloat tail(0.0f, 0.0f);
        if (d_used != 0.0f) {
            float sin_tb = 0.0f, cos_tb = 0.0f;
            sincosf(w * (0.005f - te), &sin_tb, &cos_tb);
            tail = cfloat(0.0f, d_used) * (1.0f - cfloat(cos_tb, -sin_tb));
        }
        const cfloat back = -turn_te * (epsilon * ta * w + tail) / (epsilon * ta * w * cfloat(epsilon, w));
        return open + back;
    }
};

} // namespace

void lf_pulse_spectrum(float* magnitudes, float* phases, const float* frequencies, int count, float rd,
                       float reference)
{
    const pulse p(row_for(rd));
    const float scale = 200.0f / reference;
    // The same w that f = 200 gets in the loop: with reference 100, scale is 2 and both come to
    // 2513.3, so f = 200 has magnitude 1.
    const cfloat at_ref = p.at(251327.42f / reference);
    const float norm = 1.0f / std::sqrt(std::norm(at_ref));
    for (int n = 0; n < count; ++n) {
        const float f = frequencies[n];
        // The return phase divides by w, so frequencies up to 0.1, zero and negatives included,
        // are evaluated at 0.1.
        const float w = f > 0.1f ? 6.2831853f * f * scale : 0.62831853f * scale;
        const cfloat v = p.at(w);
        magnitudes[n] = std::sqrt(v.real() * v.real() + v.imag() * v.imag()) * norm;
        phases[n] = std::atan2(v.imag(), v.real());
    }
}

} // namespace nhv
