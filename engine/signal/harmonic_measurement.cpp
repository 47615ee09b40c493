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
// coefficients, over the three thirds of the weighted segment at once (x[0 .. L), x[L .. 2L) and
// x[2L .. n), L = n / 3, the last taking the one or two samples over): 3 R independent chains
// of 4 harmonics each, so that each waits less on its own latency (more chains than these spill
// to memory). Two samples a turn, s1 and s2 trading registers. s1 and s2 of third t come back in
// s1[t block .. t block + 8), s2 likewise.
constexpr int thirds = 3;

// The lengths of the thirds of n samples.
void third_lengths(int n, int* lengths)
{
    lengths[0] = lengths[1] = n / thirds;
    lengths[2] = n - 2 * (n / thirds);
}

// Runs the thirds of x through turn(newer, older, sample), which makes newer (holding s2) the next
// s, and single(s1, s2, sample), one step that leaves s1 the newest s and s2 the one before.
// The fused form below walks the same way, written out.
template <typename Chains, typename Turn, typename Single>
__attribute__((always_inline)) inline void goertzel_thirds(const double* x, int n, Chains* s1, Chains* s2, Turn turn,
                                                           Single single)
{
    const int length = n / thirds;
    const double* second = x + length;
    const double* third = x + 2 * length;
    int j = 0;
    for (; j + 1 < length; j += 2) {
        turn(s2[0], s1[0], x[j]);
        turn(s2[1], s1[1], second[j]);
        turn(s2[2], s1[2], third[j]);
        turn(s1[0], s2[0], x[j + 1]);
        turn(s1[1], s2[1], second[j + 1]);
        turn(s1[2], s2[2], third[j + 1]);
    }
    if (j < length) {
        single(s1[0], s2[0], x[j]);
        single(s1[1], s2[1], second[j]);
        single(s1[2], s2[2], third[j]);
    }
    for (int extra = thirds * length; extra < n; ++extra) // the last third's one or two over
        single(s1[2], s2[2], x[extra]);
}

template <int R> struct plain_chains {
    lanes4 v[R];
};

template <int R> void goertzel_plain_thirds(const double* x, int n, const double* coefficients, double* s1, double* s2)
{
    lanes4 c[R];
    for (int r = 0; r < R; ++r)
        std::memcpy(&c[r], coefficients + 4 * r, sizeof c[r]);
    plain_chains<R> a[thirds] = {}, b[thirds] = {}; // s1, s2 of each third
    // newer = sample - newer + c older: newer becomes the chains' next s, older their s1.
    const auto turn = [&](plain_chains<R>& newer, const plain_chains<R>& older, double sample) {
        const lanes4 u = {sample, sample, sample, sample};
#pragma GCC unroll 4
        for (int r = 0; r < R; ++r)
            newer.v[r] = (u - newer.v[r]) + c[r] * older.v[r];
    };
    const auto single = [&](plain_chains<R>& newest, plain_chains<R>& older, double sample) {
        turn(older, newest, sample);
        std::swap(newest, older);
    };
    goertzel_thirds(x, n, a, b, turn, single);
    for (int t = 0; t < thirds; ++t)
        for (int r = 0; r < R; ++r) {
            std::memcpy(s1 + t * block + 4 * r, &a[t].v[r], sizeof a[t].v[r]);
            std::memcpy(s2 + t * block + 4 * r, &b[t].v[r], sizeof b[t].v[r]);
        }
}

// Runs only the registers that the block's harmonics fill.
void goertzel_plain(const double* x, int n, const double* c, int used, double* s1, double* s2)
{
    if (used <= 4)
        goertzel_plain_thirds<1>(x, n, c, s1, s2);
    else
        goertzel_plain_thirds<registers>(x, n, c, s1, s2);
}

#if defined(__x86_64__) || defined(__i386__)
// The same with fused multiply-adds: each chain waits on one rounding instead of two, and the sums
// move by rounding only, far inside the measurement's error. Written out in intrinsics, which a
// kernel shared with the plain path cannot call.
#define DSP_AVX2_FMA __attribute__((target("avx2,fma")))

const bool g_goertzel_fma = dsp_processor_has_avx2() && __builtin_cpu_supports("fma") != 0;

template <int R> struct fused_chains {
    __m256d v[R];
};

// newer = sample - newer + c older: newer becomes the chains' next s, older their s1.
template <int R>
DSP_AVX2_FMA __attribute__((always_inline)) inline void fused_turn(fused_chains<R>& newer, const fused_chains<R>& older,
                                                                   const __m256d* c, double sample)
{
    const __m256d u = _mm256_set1_pd(sample);
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r)
        newer.v[r] = _mm256_fmadd_pd(c[r], older.v[r], _mm256_sub_pd(u, newer.v[r]));
}

template <int R>
DSP_AVX2_FMA void goertzel_fma_thirds(const double* x, int n, const double* coefficients, double* s1, double* s2)
{
    __m256d c[R];
    fused_chains<R> a[thirds], b[thirds];
    for (int r = 0; r < R; ++r)
        c[r] = _mm256_loadu_pd(coefficients + 4 * r);
    for (int t = 0; t < thirds; ++t)
        for (int r = 0; r < R; ++r)
            a[t].v[r] = b[t].v[r] = _mm256_setzero_pd();
    const int length = n / thirds;
    const double* second = x + length;
    const double* third = x + 2 * length;
    int j = 0;
    for (; j + 1 < length; j += 2) {
        fused_turn<R>(b[0], a[0], c, x[j]);
        fused_turn<R>(b[1], a[1], c, second[j]);
        fused_turn<R>(b[2], a[2], c, third[j]);
        fused_turn<R>(a[0], b[0], c, x[j + 1]);
        fused_turn<R>(a[1], b[1], c, second[j + 1]);
        fused_turn<R>(a[2], b[2], c, third[j + 1]);
    }
    // Single steps: s1 moves to s2, and the newest s to s1.
    if (j < length) {
        fused_turn<R>(b[0], a[0], c, x[j]);
        fused_turn<R>(b[1], a[1], c, second[j]);
        fused_turn<R>(b[2], a[2], c, third[j]);
        std::swap(a, b);
    }
    for (int extra = thirds * length; extra < n; ++extra) { // the last third's one or two over
        fused_turn<R>(b[2], a[2], c, x[extra]);
        std::swap(a[2], b[2]);
    }
    for (int t = 0; t < thirds; ++t)
        for (int r = 0; r < R; ++r) {
            _mm256_storeu_pd(s1 + t * block + 4 * r, a[t].v[r]);
            _mm256_storeu_pd(s2 + t * block + 4 * r, b[t].v[r]);
        }
}

void goertzel_fma(const double* x, int n, const double* c, int used, double* s1, double* s2)
{
    if (used <= 4)
        goertzel_fma_thirds<1>(x, n, c, s1, s2);
    else
        goertzel_fma_thirds<registers>(x, n, c, s1, s2);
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
    int lengths[thirds];
    third_lengths(n, lengths);
    // Each harmonic's e^(iw), the turn to the centre e^(-iw (n - 1 - centre)) and the shifts of
    // the first and second thirds past those after them, e^(iw (L2 + L3)) and e^(iw L3), as powers
    // of the first harmonic's: in double their error after 120 harmonics stays near 1e-14.
    const double w = w0;
    const std::complex<double> step = std::polar(1.0, w);
    const std::complex<double> turn_step = std::polar(1.0, -w * (n - 1 - centre));
    const std::complex<double> shift_steps[2] = {std::polar(1.0, w * (lengths[1] + lengths[2])),
                                                 std::polar(1.0, w * lengths[2])};
    std::complex<double> e = 1.0, turn = 1.0, shifts[2] = {1.0, 1.0};
    double coefficients[block], s1[thirds * block], s2[thirds * block], re[block], im[block];
    float block_phases[block];
    std::complex<double> rotation[block], to_centre[block], past[2][block];
    for (int first = 0; first < measured; first += block) {
        const int here = std::min(block, measured - first);
        for (int q = 0; q < block; ++q) {
            if (q < here) {
                e = multiply(e, step);
                turn = multiply(turn, turn_step);
                for (int t = 0; t < 2; ++t) {
                    shifts[t] = multiply(shifts[t], shift_steps[t]);
                    past[t][q] = shifts[t];
                }
                rotation[q] = e;
                to_centre[q] = turn;
            }
            coefficients[q] = q < here ? 2.0 * e.real() : 0.0;
        }
        run_goertzel(work, n, coefficients, here, s1, s2);
        for (int q = 0; q < block; ++q) {
            if (q >= here) {
                re[q] = im[q] = 1.0;
                continue;
            }
            // s1 - e^(-iw) s2 is a third's sum of x[j] e^(iw (last - j)); the first and second
            // thirds', moved past the rest, join the last's, and the whole turned to the centre is
            // the spectrum at w with the phase of the segment's middle sample.
            const std::complex<double> back = std::conj(rotation[q]);
            std::complex<double> sum = 0.0;
            for (int t = 0; t < thirds; ++t) {
                const std::complex<double> part = s1[t * block + q] - multiply(back, s2[t * block + q]);
                sum += t + 1 < thirds ? multiply(part, past[t][q]) : part;
            }
            sum = multiply(sum, to_centre[q]);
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
