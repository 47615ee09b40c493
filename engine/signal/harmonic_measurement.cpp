#include "engine/signal/fast_math_avx.h"
#include "engine/signal/harmonics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Sixteen harmonics side by side, four to a register; the recurrence runs in double, where its
// error stays far below the float input's even for the lowest harmonics of long segments.
typedef double lanes4 __attribute__((vector_size(32)));
constexpr int block = 16;

// Goertzel's recurrence s = x + 2 cos(w) s1 - s2 over the windowed segment for a block of
// harmonics whose 2 cos(w) are the coefficients: s1 and s2 come back after the last sample. The
// four registers are spelled out so that the compiler keeps them in registers.
__attribute__((always_inline)) inline void goertzel_block(const float* x, const float* window, int n,
                                                          const double* coefficients, double* s1_out,
                                                          double* s2_out)
{
    lanes4 c0, c1, c2, c3;
    std::memcpy(&c0, coefficients, sizeof c0);
    std::memcpy(&c1, coefficients + 4, sizeof c1);
    std::memcpy(&c2, coefficients + 8, sizeof c2);
    std::memcpy(&c3, coefficients + 12, sizeof c3);
    lanes4 a0 = {}, a1 = {}, a2 = {}, a3 = {}; // s1
    lanes4 b0 = {}, b1 = {}, b2 = {}, b3 = {}; // s2
    for (int j = 0; j < n; ++j) {
        const double v = static_cast<double>(window[j] * x[j]);
        const lanes4 xv = {v, v, v, v};
        const lanes4 n0 = (xv - b0) + c0 * a0;
        const lanes4 n1 = (xv - b1) + c1 * a1;
        const lanes4 n2 = (xv - b2) + c2 * a2;
        const lanes4 n3 = (xv - b3) + c3 * a3;
        b0 = a0, b1 = a1, b2 = a2, b3 = a3;
        a0 = n0, a1 = n1, a2 = n2, a3 = n3;
    }
    std::memcpy(s1_out, &a0, sizeof a0);
    std::memcpy(s1_out + 4, &a1, sizeof a1);
    std::memcpy(s1_out + 8, &a2, sizeof a2);
    std::memcpy(s1_out + 12, &a3, sizeof a3);
    std::memcpy(s2_out, &b0, sizeof b0);
    std::memcpy(s2_out + 4, &b1, sizeof b1);
    std::memcpy(s2_out + 8, &b2, sizeof b2);
    std::memcpy(s2_out + 12, &b3, sizeof b3);
}

void goertzel_block_plain(const float* x, const float* window, int n, const double* c, double* s1, double* s2)
{
    goertzel_block(x, window, n, c, s1, s2);
}

#if defined(__x86_64__) || defined(__i386__)
const bool g_goertzel_avx2 = dsp_processor_has_avx2();

DSP_AVX2 void goertzel_block_avx2(const float* x, const float* window, int n, const double* c, double* s1, double* s2)
{
    goertzel_block(x, window, n, c, s1, s2);
}
#endif

void run_goertzel_block(const float* x, const float* window, int n, const double* c, double* s1, double* s2)
{
#if defined(__x86_64__) || defined(__i386__)
    if (g_goertzel_avx2) {
        goertzel_block_avx2(x, window, n, c, s1, s2);
        return;
    }
#endif
    goertzel_block_plain(x, window, n, c, s1, s2);
}
} // namespace

void sgm_measure_harmonics_direct(const float* x, int n, int count, float* amplitudes, float* phases, float f0,
                                  float sample_rate, const float* window, float window_sum)
{
    if (n <= 0)
        return;
    const float w0 = static_cast<float>(2.0 * M_PI * f0 / sample_rate);
    const int measured = std::min(count, n - 1);
    const int centre = n / 2;
    double coefficients[block], s1[block], s2[block];
    for (int first = 0; first < measured; first += block) {
        const int here = std::min(block, measured - first);
        for (int q = 0; q < block; ++q)
            coefficients[q] = q < here ? 2.0 * std::cos(static_cast<double>(first + q + 1) * w0) : 0.0;
        run_goertzel_block(x, window, n, coefficients, s1, s2);
        for (int q = 0; q < here; ++q) {
            // s1 - e^(-iw) s2 is the sum of x[j] e^(iw (n - 1 - j)); turned by e^(-iw (n - 1 - centre))
            // it is the spectrum at w with the phase of the segment's centre.
            const double w = static_cast<double>(first + q + 1) * w0;
            const double re = s1[q] - std::cos(w) * s2[q];
            const double im = std::sin(w) * s2[q];
            const double turn = -w * (n - 1 - centre);
            const double c = std::cos(turn);
            const double s = std::sin(turn);
            const auto xr = static_cast<float>(re * c - im * s);
            const auto yi = static_cast<float>(re * s + im * c);
            const int i = first + q;
            amplitudes[i] = std::sqrt(xr * xr + yi * yi) * 2.0f / window_sum;
            phases[i] = std::atan2(yi, xr);
        }
    }
}
