#include "engine/signal/fast_math_avx.h"
#include "engine/signal/harmonics.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

namespace {
// Up to sixteen harmonics side by side, four to a register; the recurrence runs in double, where
// its error stays far below the float input's even for the lowest harmonics of long segments.
typedef double lanes4 __attribute__((vector_size(32)));
constexpr int block = 16;

// Goertzel's recurrence s = x + 2 cos(w) s1 - s2 over the windowed segment for 4 * R harmonics
// whose 2 cos(w) are the coefficients: s1 and s2 come back after the last sample. The registers
// are spelled out so that the compiler keeps them in registers.
template <int R>
__attribute__((always_inline)) inline void goertzel_block(const float* x, const float* window, int n,
                                                          const double* coefficients, double* s1_out,
                                                          double* s2_out)
{
    static_assert(R >= 1 && R <= 4);
    lanes4 c[4] = {}, a[4] = {}, b[4] = {}; // 2 cos(w), s1, s2
    std::memcpy(c, coefficients, R * sizeof(lanes4));
    for (int j = 0; j < n; ++j) {
        const double v = static_cast<double>(window[j] * x[j]);
        const lanes4 xv = {v, v, v, v};
        const lanes4 n0 = (xv - b[0]) + c[0] * a[0];
        const lanes4 n1 = R > 1 ? (xv - b[1]) + c[1] * a[1] : n0;
        const lanes4 n2 = R > 2 ? (xv - b[2]) + c[2] * a[2] : n0;
        const lanes4 n3 = R > 3 ? (xv - b[3]) + c[3] * a[3] : n0;
        b[0] = a[0], b[1] = a[1], b[2] = a[2], b[3] = a[3];
        a[0] = n0, a[1] = n1, a[2] = n2, a[3] = n3;
    }
    std::memcpy(s1_out, a, R * sizeof(lanes4));
    std::memcpy(s2_out, b, R * sizeof(lanes4));
}

__attribute__((always_inline)) inline void goertzel_any(int registers, const float* x, const float* window, int n,
                                                        const double* c, double* s1, double* s2)
{
    switch (registers) {
    case 1:
        goertzel_block<1>(x, window, n, c, s1, s2);
        break;
    case 2:
        goertzel_block<2>(x, window, n, c, s1, s2);
        break;
    case 3:
        goertzel_block<3>(x, window, n, c, s1, s2);
        break;
    default:
        goertzel_block<4>(x, window, n, c, s1, s2);
        break;
    }
}

void goertzel_plain(int registers, const float* x, const float* window, int n, const double* c, double* s1,
                    double* s2)
{
    goertzel_any(registers, x, window, n, c, s1, s2);
}

#if defined(__x86_64__) || defined(__i386__)
const bool g_goertzel_avx2 = dsp_processor_has_avx2();

DSP_AVX2 void goertzel_avx2(int registers, const float* x, const float* window, int n, const double* c, double* s1,
                            double* s2)
{
    goertzel_any(registers, x, window, n, c, s1, s2);
}
#endif

void run_goertzel(int registers, const float* x, const float* window, int n, const double* c, double* s1, double* s2)
{
#if defined(__x86_64__) || defined(__i386__)
    if (g_goertzel_avx2) {
        goertzel_avx2(registers, x, window, n, c, s1, s2);
        return;
    }
#endif
    goertzel_plain(registers, x, window, n, c, s1, s2);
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
    // e^(iw) and the turn to the centre, e^(-iw (n - 1 - centre)), of each harmonic as powers of
    // the first's: in double their error after 120 harmonics stays near 1e-14.
    const std::complex<double> step = std::polar(1.0, static_cast<double>(w0));
    const std::complex<double> turn_step = std::polar(1.0, -static_cast<double>(w0) * (n - 1 - centre));
    std::complex<double> e = 1.0;
    std::complex<double> turn = 1.0;
    double coefficients[block], s1[block], s2[block];
    std::complex<double> rotation[block], to_centre[block];
    for (int first = 0; first < measured; first += block) {
        const int here = std::min(block, measured - first);
        for (int q = 0; q < block; ++q) {
            if (q < here) {
                e *= step;
                turn *= turn_step;
                rotation[q] = e;
                to_centre[q] = turn;
            }
            coefficients[q] = q < here ? 2.0 * e.real() : 0.0;
        }
        run_goertzel((here + 3) / 4, x, window, n, coefficients, s1, s2);
        for (int q = 0; q < here; ++q) {
            // s1 - e^(-iw) s2 is the sum of x[j] e^(iw (n - 1 - j)); turned to the centre it is the
            // spectrum at w with the phase of the segment's middle sample.
            const std::complex<double> sum = (s1[q] - std::conj(rotation[q]) * s2[q]) * to_centre[q];
            const auto xr = static_cast<float>(sum.real());
            const auto yi = static_cast<float>(sum.imag());
            const int i = first + q;
            amplitudes[i] = std::sqrt(xr * xr + yi * yi) * 2.0f / window_sum;
            phases[i] = std::atan2(yi, xr);
        }
    }
}
