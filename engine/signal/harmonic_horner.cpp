#include "engine/signal/fast_math_avx.h"
#include "engine/signal/precise_math.h"
#include "engine/signal/spectral_sums.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

namespace {
// Eight samples to a register, four registers (32 samples) per pass.
typedef float lanes8 __attribute__((vector_size(32)));
constexpr int lanes = 8;
constexpr int pass = 4 * lanes;
// Harmonics are turned into complex amplitudes this many at a time, from the top down.
constexpr int chunk = 128;

// One pass of Horner's scheme p = p z + A over the complex amplitudes a_re, a_im[count - 1 .. 0]
// at the 32 points z: p comes in and goes out in p_re, p_im.
__attribute__((always_inline)) inline void horner_pass(const float* a_re, const float* a_im, int count,
                                                       const float* z_re, const float* z_im, float* p_re,
                                                       float* p_im)
{
    lanes8 zr[4], zi[4], pr[4], pi[4];
    std::memcpy(zr, z_re, sizeof zr);
    std::memcpy(zi, z_im, sizeof zi);
    std::memcpy(pr, p_re, sizeof pr);
    std::memcpy(pi, p_im, sizeof pi);
    for (int c = count - 1; c >= 0; --c) {
        const float ar = a_re[c], ai = a_im[c];
        const lanes8 av = {ar, ar, ar, ar, ar, ar, ar, ar};
        const lanes8 bv = {ai, ai, ai, ai, ai, ai, ai, ai};
        const lanes8 r0 = (pr[0] * zr[0] - pi[0] * zi[0]) + av, i0 = (pr[0] * zi[0] + pi[0] * zr[0]) + bv;
        const lanes8 r1 = (pr[1] * zr[1] - pi[1] * zi[1]) + av, i1 = (pr[1] * zi[1] + pi[1] * zr[1]) + bv;
        const lanes8 r2 = (pr[2] * zr[2] - pi[2] * zi[2]) + av, i2 = (pr[2] * zi[2] + pi[2] * zr[2]) + bv;
        const lanes8 r3 = (pr[3] * zr[3] - pi[3] * zi[3]) + av, i3 = (pr[3] * zi[3] + pi[3] * zr[3]) + bv;
        pr[0] = r0, pr[1] = r1, pr[2] = r2, pr[3] = r3;
        pi[0] = i0, pi[1] = i1, pi[2] = i2, pi[3] = i3;
    }
    std::memcpy(p_re, pr, sizeof pr);
    std::memcpy(p_im, pi, sizeof pi);
}

void horner_pass_plain(const float* a_re, const float* a_im, int count, const float* z_re, const float* z_im,
                       float* p_re, float* p_im)
{
    horner_pass(a_re, a_im, count, z_re, z_im, p_re, p_im);
}

#if defined(__x86_64__) || defined(__i386__)
const bool g_horner_avx2 = dsp_processor_has_avx2();

DSP_AVX2 void horner_pass_avx2(const float* a_re, const float* a_im, int count, const float* z_re, const float* z_im,
                               float* p_re, float* p_im)
{
    horner_pass(a_re, a_im, count, z_re, z_im, p_re, p_im);
}
#endif

// Without the checks for infinities and NaNs that std::complex's product makes.
std::complex<double> multiply(std::complex<double> a, std::complex<double> b)
{
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// Turns the points (re, im) on by t (unless first) and gives them as floats: each a complex product
// in double, as multiply makes it.
void turn_points_plain(double* re, double* im, std::complex<double> t, bool first, float* z_re, float* z_im)
{
    for (int q = 0; q < pass; ++q) {
        if (!first) {
            const double r = re[q] * t.real() - im[q] * t.imag();
            const double i = re[q] * t.imag() + im[q] * t.real();
            re[q] = r;
            im[q] = i;
        }
        z_re[q] = static_cast<float>(re[q]);
        z_im[q] = static_cast<float>(im[q]);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Four points at a time, the same operations: the same bits.
DSP_AVX2 void turn_points_avx2(double* re, double* im, std::complex<double> t, bool first, float* z_re,
                               float* z_im)
{
    const __m256d tr = _mm256_set1_pd(t.real()), ti = _mm256_set1_pd(t.imag());
    for (int q = 0; q < pass; q += 4) {
        __m256d r = _mm256_loadu_pd(re + q), i = _mm256_loadu_pd(im + q);
        if (!first) {
            const __m256d turned_r = _mm256_sub_pd(_mm256_mul_pd(r, tr), _mm256_mul_pd(i, ti));
            const __m256d turned_i = _mm256_add_pd(_mm256_mul_pd(r, ti), _mm256_mul_pd(i, tr));
            r = turned_r;
            i = turned_i;
            _mm256_storeu_pd(re + q, r);
            _mm256_storeu_pd(im + q, i);
        }
        _mm_storeu_ps(z_re + q, _mm256_cvtpd_ps(r));
        _mm_storeu_ps(z_im + q, _mm256_cvtpd_ps(i));
    }
}
#endif

void turn_points(double* re, double* im, std::complex<double> t, bool first, float* z_re, float* z_im)
{
#if defined(__x86_64__) || defined(__i386__)
    if (g_horner_avx2) {
        turn_points_avx2(re, im, t, first, z_re, z_im);
        return;
    }
#endif
    turn_points_plain(re, im, t, first, z_re, z_im);
}

// a e^(i phase) for count harmonics.
void complex_amplitudes(const float* amp, const float* phase, int count, float* re, float* im)
{
    dsp_sincos_floats(phase, im, re, count);
    for (int c = 0; c < count; ++c) {
        re[c] *= amp[c];
        im[c] *= amp[c];
    }
}

void run_horner_pass(const float* a_re, const float* a_im, int count, const float* z_re, const float* z_im,
                     float* p_re, float* p_im)
{
#if defined(__x86_64__) || defined(__i386__)
    if (g_horner_avx2) {
        horner_pass_avx2(a_re, a_im, count, z_re, z_im, p_re, p_im);
        return;
    }
#endif
    horner_pass_plain(a_re, a_im, count, z_re, z_im, p_re, p_im);
}
} // namespace

void dsp_harmonic_sum_horner(float f0, const float* amp, const float* phase, int count, int rate, int n, float* y)
{
    std::fill(y, y + (n > 2 ? n : 2), 0.0f);
    if (n <= 0 || count <= 0)
        return;
    const int h = n / 2;
    const double step = 2.0 * M_PI / rate * f0;
    alignas(32) float a_re[chunk], a_im[chunk];
    alignas(32) float z_re[pass], z_im[pass], p_re[pass], p_im[pass];
    // The samples' points e^(i w0 (k - h)) in double, whose error after thousands of steps stays
    // far below a float's: the first pass's from one to the next, every later pass's turned on
    // from the one before by 32 samples, 32 independent products at a time.
    double points_re[pass], points_im[pass];
    const std::complex<double> turn = std::polar(1.0, step);
    const std::complex<double> turn_pass = std::polar(1.0, step * pass);
    std::complex<double> point = std::polar(1.0, -step * h);
    for (int q = 0; q < pass; ++q) {
        if (q > 0)
            point = multiply(point, turn);
        points_re[q] = point.real();
        points_im[q] = point.imag();
    }
    for (int first = 0; first < n; first += pass) {
        turn_points(points_re, points_im, turn_pass, first == 0, z_re, z_im);
        std::fill(p_re, p_re + pass, 0.0f);
        std::fill(p_im, p_im + pass, 0.0f);
        // The harmonics from the top down, a chunk of amplitudes at a time: Horner's scheme goes on
        // from one chunk into the next. A single chunk's amplitudes serve every pass.
        for (int top = count; top > 0; top -= chunk) {
            const int bottom = std::max(top - chunk, 0);
            const int here = top - bottom;
            if (first == 0 || count > chunk)
                complex_amplitudes(amp + bottom, phase + bottom, here, a_re, a_im);
            run_horner_pass(a_re, a_im, here, z_re, z_im, p_re, p_im);
        }
        // p holds the sum of A[c] z^c; the harmonics are z^(c + 1).
        const int last = std::min(pass, n - first);
        for (int q = 0; q < last; ++q)
            y[first + q] = p_re[q] * z_re[q] - p_im[q] * z_im[q];
    }
}
