#include "engine/signal/arc_tangent.h"
#include "engine/signal/fast_math_avx.h"
#include "engine/signal/harmonics.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <utility>

namespace {
// Eight harmonics side by side, four to a register; the recurrence runs in double, where its
// error stays far below the float input's even for the lowest harmonics of long segments.
typedef double lanes4 __attribute__((vector_size(32)));
constexpr int block = 8;
constexpr int registers = block / 4;

// Goertzel's recurrence s = x + 2 cos(w) s1 - s2 for the harmonics whose 2 cos(w) are the
// coefficients, over the two halves of the weighted segment at once (x[0 .. half) and
// x[half .. n)): 2 R independent chains of 4 harmonics each, so that each waits less on its own
// latency (more chains than these spill to memory). Two samples a turn, s1 and s2 trading
// registers. s1 and s2 of the first half come back in s1[0 .. 8), s2[0 .. 8), of the second in
// s1[8 .. 16), s2[8 .. 16).

// newer = sample - newer + c older: newer becomes the chains' next s, older their s1.
template <int R>
__attribute__((always_inline)) inline void plain_turn(lanes4* newer, const lanes4* older, const lanes4* c,
                                                      double sample)
{
    const lanes4 u = {sample, sample, sample, sample};
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r)
        newer[r] = (u - newer[r]) + c[r] * older[r];
}

template <int R> void goertzel_halves(const double* x, int n, const double* coefficients, double* s1, double* s2)
{
    const int half = n / 2;
    lanes4 c[R], a[R] = {}, b[R] = {}, e[R] = {}, f[R] = {}; // a, b: first half's s1, s2; e, f: second's
    for (int r = 0; r < R; ++r)
        std::memcpy(&c[r], coefficients + 4 * r, sizeof c[r]);
    const double* second = x + half;
    int j = 0;
    for (; j + 1 < half; j += 2) {
        plain_turn<R>(b, a, c, x[j]);
        plain_turn<R>(f, e, c, second[j]);
        plain_turn<R>(a, b, c, x[j + 1]);
        plain_turn<R>(e, f, c, second[j + 1]);
    }
    // Single steps: s1 moves to s2, and the newest s to s1.
    if (j < half) {
        plain_turn<R>(b, a, c, x[j]);
        plain_turn<R>(f, e, c, second[j]);
        std::swap(a, b);
        std::swap(e, f);
    }
    if (n - half > half) {
        plain_turn<R>(f, e, c, second[half]);
        std::swap(e, f);
    }
    for (int r = 0; r < R; ++r) {
        std::memcpy(s1 + 4 * r, &a[r], sizeof a[r]);
        std::memcpy(s1 + block + 4 * r, &e[r], sizeof e[r]);
        std::memcpy(s2 + 4 * r, &b[r], sizeof b[r]);
        std::memcpy(s2 + block + 4 * r, &f[r], sizeof f[r]);
    }
}

// Runs only the registers that the block's harmonics fill.
void goertzel_plain(const double* x, int n, const double* c, int used, double* s1, double* s2)
{
    if (used <= 4)
        goertzel_halves<1>(x, n, c, s1, s2);
    else
        goertzel_halves<registers>(x, n, c, s1, s2);
}

#if defined(__x86_64__) || defined(__i386__)
// goertzel_halves with fused multiply-adds: each chain waits on one rounding instead of two, and
// the sums move by rounding only, far inside the measurement's error. Written out in intrinsics,
// which a kernel shared with the plain path cannot call.
#define DSP_AVX2_FMA __attribute__((target("avx2,fma")))

const bool g_goertzel_fma = dsp_processor_has_avx2() && __builtin_cpu_supports("fma") != 0;

// newer = sample - newer + c older: newer becomes the chains' next s, older their s1.
template <int R>
DSP_AVX2_FMA __attribute__((always_inline)) inline void fused_turn(__m256d* newer, const __m256d* older,
                                                                   const __m256d* c, double sample)
{
    const __m256d u = _mm256_set1_pd(sample);
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r)
        newer[r] = _mm256_fmadd_pd(c[r], older[r], _mm256_sub_pd(u, newer[r]));
}

template <int R>
DSP_AVX2_FMA void goertzel_fma_halves(const double* x, int n, const double* coefficients, double* s1, double* s2)
{
    const int half = n / 2;
    __m256d c[R], a[R], b[R], e[R], f[R];
    for (int r = 0; r < R; ++r) {
        c[r] = _mm256_loadu_pd(coefficients + 4 * r);
        a[r] = b[r] = e[r] = f[r] = _mm256_setzero_pd();
    }
    const double* second = x + half;
    int j = 0;
    for (; j + 1 < half; j += 2) {
        fused_turn<R>(b, a, c, x[j]);
        fused_turn<R>(f, e, c, second[j]);
        fused_turn<R>(a, b, c, x[j + 1]);
        fused_turn<R>(e, f, c, second[j + 1]);
    }
    // Single steps: s1 moves to s2, and the newest s to s1.
    if (j < half) {
        fused_turn<R>(b, a, c, x[j]);
        fused_turn<R>(f, e, c, second[j]);
        std::swap(a, b);
        std::swap(e, f);
    }
    if (n - half > half) {
        fused_turn<R>(f, e, c, second[half]);
        std::swap(e, f);
    }
    for (int r = 0; r < R; ++r) {
        _mm256_storeu_pd(s1 + 4 * r, a[r]);
        _mm256_storeu_pd(s1 + block + 4 * r, e[r]);
        _mm256_storeu_pd(s2 + 4 * r, b[r]);
        _mm256_storeu_pd(s2 + block + 4 * r, f[r]);
    }
}

void goertzel_fma(const double* x, int n, const double* c, int used, double* s1, double* s2)
{
    if (used <= 4)
        goertzel_fma_halves<1>(x, n, c, s1, s2);
    else
        goertzel_fma_halves<registers>(x, n, c, s1, s2);
}
#endif

void run_goertzel(const double* x, int n, const double* c, int used, double* s1, double* s2)
{
#if defined(__x86_64__) || defined(__i386__)
    if (g_goertzel_fma) {
        goertzel_fma(x, n, c, used, s1, s2);
        return;
    }
#endif
    goertzel_plain(x, n, c, used, s1, s2);
}

// Without the checks for infinities and NaNs that std::complex's product makes.
std::complex<double> multiply(std::complex<double> a, std::complex<double> b)
{
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// phases[i] = atan2(y[i], x[i]) for i < n (a multiple of four), four at a time where the
// processor has AVX2: the same bits either way.
void phases_plain(const double* y, const double* x, int n, float* phases)
{
    for (int i = 0; i < n; ++i)
        phases[i] = static_cast<float>(dsp_arc_tangent2(y[i], x[i]));
}

#if defined(__x86_64__) || defined(__i386__)
const bool g_phases_avx2 = dsp_processor_has_avx2();

DSP_AVX2 void phases_avx2(const double* y, const double* x, int n, float* phases)
{
    for (int i = 0; i < n; i += 4)
        _mm_storeu_ps(phases + i,
                      _mm256_cvtpd_ps(dsp_arc_tangent2_quad(_mm256_loadu_pd(y + i), _mm256_loadu_pd(x + i))));
}
#endif

void phases_of(const double* y, const double* x, int n, float* phases)
{
#if defined(__x86_64__) || defined(__i386__)
    if (g_phases_avx2) {
        phases_avx2(y, x, n, phases);
        return;
    }
#endif
    phases_plain(y, x, n, phases);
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
    double coefficients[block], s1[2 * block], s2[2 * block], re[block], im[block];
    float block_phases[block];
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
        run_goertzel(work, n, coefficients, here, s1, s2);
        for (int q = 0; q < block; ++q) {
            if (q >= here) {
                re[q] = im[q] = 1.0;
                continue;
            }
            // s1 - e^(-iw) s2 is a half's sum of x[j] e^(iw (last - j)); the first half's, moved past
            // the second, joins it, and the whole turned to the centre is the spectrum at w with
            // the phase of the segment's middle sample.
            const std::complex<double> back = std::conj(rotation[q]);
            const std::complex<double> first_half = s1[q] - multiply(back, s2[q]);
            const std::complex<double> second_half = s1[block + q] - multiply(back, s2[block + q]);
            const std::complex<double> sum = multiply(second_half + multiply(first_half, past_second[q]), to_centre[q]);
            const auto xr = static_cast<float>(sum.real());
            const auto yi = static_cast<float>(sum.imag());
            amplitudes[first + q] = std::sqrt(xr * xr + yi * yi) * 2.0f / window_sum;
            re[q] = xr;
            im[q] = yi;
        }
        phases_of(im, re, block, block_phases);
        std::copy_n(block_phases, here, phases + first);
    }
}
