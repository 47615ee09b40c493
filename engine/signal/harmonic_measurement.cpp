#include "engine/signal/fast_math_avx.h"
#include "engine/signal/harmonics.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

namespace {
// Eight harmonics side by side, four to a register; the recurrence runs in double, where its
// error stays far below the float input's even for the lowest harmonics of long segments.
typedef double lanes4 __attribute__((vector_size(32)));
constexpr int block = 8;

// Goertzel's recurrence s = x + 2 cos(w) s1 - s2 for eight harmonics whose 2 cos(w) are the
// coefficients, over the two halves of the weighted segment at once (x[0 .. half) and
// x[half .. n)): four independent chains, so that each waits less on its own latency. s1 and s2
// of the first half come back in s1[0 .. 8), s2[0 .. 8), of the second in s1[8 .. 16), s2[8 .. 16).
__attribute__((always_inline)) inline void goertzel_halves(const double* x, int n, const double* coefficients,
                                                           double* s1, double* s2)
{
    const int half = n / 2;
    lanes4 c0, c1;
    std::memcpy(&c0, coefficients, sizeof c0);
    std::memcpy(&c1, coefficients + 4, sizeof c1);
    lanes4 a0 = {}, a1 = {}, b0 = {}, b1 = {}; // first half: s1, s2
    lanes4 e0 = {}, e1 = {}, f0 = {}, f1 = {}; // second half
    const double* second = x + half;
    for (int j = 0; j < half; ++j) {
        const lanes4 u = {x[j], x[j], x[j], x[j]};
        const lanes4 v = {second[j], second[j], second[j], second[j]};
        const lanes4 na0 = (u - b0) + c0 * a0;
        const lanes4 na1 = (u - b1) + c1 * a1;
        const lanes4 ne0 = (v - f0) + c0 * e0;
        const lanes4 ne1 = (v - f1) + c1 * e1;
        b0 = a0, b1 = a1, f0 = e0, f1 = e1;
        a0 = na0, a1 = na1, e0 = ne0, e1 = ne1;
    }
    if (n - half > half) { // the second half's extra sample
        const double last = second[half];
        const lanes4 v = {last, last, last, last};
        const lanes4 ne0 = (v - f0) + c0 * e0;
        const lanes4 ne1 = (v - f1) + c1 * e1;
        f0 = e0, f1 = e1;
        e0 = ne0, e1 = ne1;
    }
    std::memcpy(s1, &a0, sizeof a0);
    std::memcpy(s1 + 4, &a1, sizeof a1);
    std::memcpy(s1 + 8, &e0, sizeof e0);
    std::memcpy(s1 + 12, &e1, sizeof e1);
    std::memcpy(s2, &b0, sizeof b0);
    std::memcpy(s2 + 4, &b1, sizeof b1);
    std::memcpy(s2 + 8, &f0, sizeof f0);
    std::memcpy(s2 + 12, &f1, sizeof f1);
}

void goertzel_plain(const double* x, int n, const double* c, double* s1, double* s2)
{
    goertzel_halves(x, n, c, s1, s2);
}

#if defined(__x86_64__) || defined(__i386__)
const bool g_goertzel_avx2 = dsp_processor_has_avx2();

DSP_AVX2 void goertzel_avx2(const double* x, int n, const double* c, double* s1, double* s2)
{
    goertzel_halves(x, n, c, s1, s2);
}
#endif

void run_goertzel(const double* x, int n, const double* c, double* s1, double* s2)
{
#if defined(__x86_64__) || defined(__i386__)
    if (g_goertzel_avx2) {
        goertzel_avx2(x, n, c, s1, s2);
        return;
    }
#endif
    goertzel_plain(x, n, c, s1, s2);
}

// Without the checks for infinities and NaNs that std::complex's product makes.
std::complex<double> multiply(std::complex<double> a, std::complex<double> b)
{
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}
} // namespace

int sgm_measure_harmonics_direct_work_size(int n)
{
    return std::max(n, 0);
}

void sgm_measure_harmonics_direct(const float* x, int n, int count, float* amplitudes, float* phases, float f0,
                                  float sample_rate, const float* window, float window_sum, double* work)
{
    if (n <= 0)
        return;
    for (int j = 0; j < n; ++j)
        work[j] = static_cast<double>(window[j] * x[j]);
    const float w0 = static_cast<float>(2.0 * M_PI * f0 / sample_rate);
    const int measured = std::min(count, n - 1);
    const int centre = n / 2;
    const int second_length = n - n / 2;
    // Each harmonic's e^(iw), the turn to the centre e^(-iw (n - 1 - centre)) and the first
    // half's shift past the second, e^(iw second_length), as powers of the first harmonic's: in
    // double their error after 120 harmonics stays near 1e-14.
    const double w = w0;
    const std::complex<double> step = std::polar(1.0, w);
    const std::complex<double> turn_step = std::polar(1.0, -w * (n - 1 - centre));
    const std::complex<double> shift_step = std::polar(1.0, w * second_length);
    std::complex<double> e = 1.0, turn = 1.0, shift = 1.0;
    double coefficients[block], s1[2 * block], s2[2 * block];
    std::complex<double> rotation[block], to_centre[block], past_second[block];
    for (int first = 0; first < measured; first += block) {
        const int here = std::min(block, measured - first);
        for (int q = 0; q < block; ++q) {
            if (q < here) {
                e = multiply(e, step);
                turn = multiply(turn, turn_step);
                shift = multiply(shift, shift_step);
                rotation[q] = e;
                to_centre[q] = turn;
                past_second[q] = shift;
            }
            coefficients[q] = q < here ? 2.0 * e.real() : 0.0;
        }
        run_goertzel(work, n, coefficients, s1, s2);
        for (int q = 0; q < here; ++q) {
            // s1 - e^(-iw) s2 is a half's sum of x[j] e^(iw (last - j)); the first half's, moved past
            // the second, joins it, and the whole turned to the centre is the spectrum at w with
            // the phase of the segment's middle sample.
            const std::complex<double> back = std::conj(rotation[q]);
            const std::complex<double> first_half = s1[q] - multiply(back, s2[q]);
            const std::complex<double> second_half = s1[block + q] - multiply(back, s2[block + q]);
            const std::complex<double> sum = multiply(second_half + multiply(first_half, past_second[q]), to_centre[q]);
            const auto xr = static_cast<float>(sum.real());
            const auto yi = static_cast<float>(sum.imag());
            const int i = first + q;
            amplitudes[i] = std::sqrt(xr * xr + yi * yi) * 2.0f / window_sum;
            phases[i] = std::atan2(yi, xr);
        }
    }
}
