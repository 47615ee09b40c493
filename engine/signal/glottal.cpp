/*
 * Models one glottal pulse with a Liljencrants-Fant shape: a growing sine up to te, then an
 * exponential return until the period ends. dsp_lf_from_rd turns a single shape value into timing
 * parameters, and dsp_lf_solve finds the growth and decay rates that make the two parts fit. The
 * solved model then yields either samples or a closed-form spectrum. The spectrum code exists in
 * widths of eight, four and one, which work through the frequencies in that order. A change to the
 * formula has to be made in all three.
 */
#include "engine/signal/glottal.h"

#include "engine/signal/arc_tangent.h"
#include "engine/signal/errors.h"
#include "engine/signal/fast_math.h"
#include "engine/signal/fast_math_sse.h"
#include "engine/signal/rounding.h"

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {
// The fixed values of the return-phase equation, passed through the root finder's untyped pointer;
// span is negative because te comes before T.
struct return_phase {
    float ta, span; // span = te - T
};

// Is zero when eps * ta = 1 - exp(-eps * (T - te)), the condition under which the return phase
// starts at -Ee and reaches 0 at T. Later code relies on this identity.
float return_phase_residual(void* user_data, float eps)
{
    const auto* p = static_cast<const return_phase*>(user_data);
    return static_cast<float>(1.0 - static_cast<double>(eps) * p->ta - std::exp(static_cast<double>(p->span) * eps));
}
} // namespace

// Maps rd to the pulse shape. The times tp, te and ta are stored as fractions of the period, which
// dsp_lf_solve scales later. For rd = 1, ra is 0.038, rk is 0.342 and rg is about 1.032, giving tp
// of about 0.484 and te of about 0.65.
void dsp_lf_from_rd(dsp_lf_params* out, float rd, float T0, float Ee)
{
    const double d = rd;
    float ra, rk, rg;
    // The linear formula turns negative for small rd: at 0.2 it would give -0.0004. A tiny
    // positive value keeps the later divisions by ta defined.
    if (rd < 0.21f)
        ra = 1e-6f;
    else if (rd < 2.7f)
        ra = static_cast<float>((4.8 * d - 1.0) * 0.01);
    else
        ra = static_cast<float>(0.323 / d);
    if (rd < 2.7f) {
        rk = static_cast<float>((11.8 * d + 22.4) * 0.01);
        rg = static_cast<float>((0.25 * rk) / ((0.11 * d) / (1.2 * rk + 0.5) - ra));
    } else {
        const float oq = static_cast<float>(1.0 - 0.4608294930875576 / d);
        rg = static_cast<float>(5.96 / (7.96 - 2.0 * oq) + 0.0093552);
        rk = static_cast<float>(rg * 2.0 * oq - 1.0428);
    }
    const float tp = 0.5f / rg;
    out->T0 = T0;
    out->tp = tp;
    out->te = static_cast<float>((static_cast<double>(rk) + 1.0) * tp);
    out->ta = ra;
    out->Ee = Ee;
}

// Finds a root between a and b in the manner of Brent's method, mixing interpolation with
// bisection. The function values at the two ends must have opposite signs; otherwise the midpoint
// is returned without a search.
float dsp_find_root(float (*r)(void* user_data, float x), void* user_data, float a, float b)
{
    const float tol = 1e-8f;
    float fa = r(user_data, a);
    float fb = r(user_data, b);
    if (fa * fb >= 0.0f)
        return (a + b) / 2.0f;
    // Keeps b as the better estimate, the one with the smaller residual; the loop restores this
    // order at its end.
    if (std::fabs(fb) > std::fabs(fa)) {
        std::swap(a, b);
        std::swap(fa, fb);
    }
    // c holds the previous b and d the one before it. The initial d is not used, because the flag
    // starts as bisected and the test that reads d needs it to be false.
    float c = a, fc = fa, d = 0.0f;
    bool bisected = true;
    while (!(std::fabs(fb) <= tol || std::fabs(b - a) <= tol)) {
        float s;
        // Three distinct function values allow inverse quadratic interpolation; with a repeated
        // value its denominators would be zero, so the secant step is used instead.
        if (fa != fc && fb != fc) {
            s = a * fb * fc / ((fa - fb) * (fa - fc)) + b * fa * fc / ((fb - fa) * (fb - fc)) +
                c * fa * fb / ((fc - fa) * (fc - fb));
        } else {
            s = b + (b - a) * fb / (fa - fb);
        }
        const double quarter = (3.0 * a + b) / 4.0;
        const bool outside = s < quarter || s > b;
        // An interpolated step is rejected when it does not shrink to less than half of an earlier
        // step, so poor interpolation cannot stall the search.
        const bool slow_after_bisection = bisected && (std::fabs(s - b) >= std::fabs(b - c) / 2.0f ||
                                                       std::fabs(b - c) < tol);
        const bool slow_after_step = !bisected && (std::fabs(s - b) >= std::fabs(c - d) / 2.0f ||
                                                   std::fabs(c - d) < tol);
        if (outside || slow_after_bisection || slow_after_step) {
            s = (a + b) / 2.0f;
            bisected = true;
            // The midpoint equals an end once no float lies between them. Floats near 1000 are
            // about 6e-5 apart, so the 1e-8 tolerance on the interval may not be reachable, and
            // this ends the loop instead.
            if (s == a || s == b)
                return b;
        } else {
            bisected = false;
        }
        const float fs = r(user_data, s);
        d = c;
        c = b;
        fc = fb;
        // Replaces the end whose sign matches fs, so the root stays bracketed. If fs is exactly 0
        // it goes to a, and the swap below moves it to b, which ends the loop.
        if (fa * fs < 0.0f) {
            b = s;
            fb = fs;
        } else {
            a = s;
            fa = fs;
        }
        if (std::fabs(fa) < std::fabs(fb)) {
            std::swap(a, b);
            std::swap(fa, fb);
        }
    }
    return b;
}

// Solves the model in dependency order: epsilon from the return phase, then its area u, then
// alpha, which balances the two areas, and finally E0, which needs alpha.
void dsp_lf_solve(dsp_lf_model* out, dsp_lf_params params)
{
    dsp_lf_model m{};
    if (static_cast<double>(params.T0) >= 0.00125) {
        m.T = params.T0;
        m.k = 1.0f;
    } else {
        // Periods below 1.25 ms are solved at 1.25 ms, and k records the stretch. A period of 1 ms
        // gives k = 1.25; the spectrum and waveform functions use k to return to real time.
        m.T = 0.00125f;
        m.k = 0.00125f / params.T0;
    }
    m.te = params.te * m.T;
    m.tp = params.tp * m.T;
    m.ta = params.ta * m.T;
    // The sine completes its half cycle at tp, so it is negative at te, which lies later. That is
    // why the sign in E0 is reversed.
    m.wg = static_cast<float>(M_PI / m.tp);
    m.sin_wg_te = std::sin(m.wg * m.te);
    m.cos_wg_te = std::cos(m.wg * m.te);

    return_phase rp{m.ta, m.te - m.T};
    // The residual also vanishes at eps = 0, a useless solution, so the search starts at 1. At 2 /
    // ta it is about -1 minus an exponential, hence negative; the small addend avoids dividing by
    // 0.
    const float upper = static_cast<float>(2.0 / (static_cast<double>(m.ta) + 1e-9));
    m.epsilon = dsp_find_root(return_phase_residual, &rp, 1.0f, upper);
    const float eps = m.epsilon;
    const float e = std::exp((m.te - m.T) * eps);
    // The area under the return phase for Ee = 1, without its sign.
    m.u = (1.0f - e) / (eps * eps * m.ta) + (m.te - m.T) * e / (m.ta * eps);

    const float p = m.u * m.sin_wg_te;
    const float q = m.wg * m.wg * p - m.wg * m.cos_wg_te;
    // This is one Newton step taken from alpha = 0, where the exponential is 1. It serves as the
    // starting point for the seven steps below.
    float alpha = -(q + m.wg) / (m.sin_wg_te - m.te * m.wg);
    for (int step = 0; step < 7; ++step) {
        const double decay = std::exp(-static_cast<double>(m.te) * alpha);
        // g is zero when the open phase's area cancels the return phase's, so the pulse sums to
        // zero over the period. It is scaled by exp(-alpha * te), and dg is its derivative with
        // respect to alpha.
        const float g = static_cast<float>(m.wg * decay + q + (m.sin_wg_te + p * alpha) * alpha);
        const float dg = static_cast<float>(2.0f * p * alpha + m.sin_wg_te - m.te * m.wg * decay);
        alpha = alpha - g / dg;
    }
    m.alpha = alpha;
    // Scales the open phase so that it reaches exactly -Ee at te, where the return phase takes
    // over.
    m.E0 = static_cast<float>(-params.Ee / (m.sin_wg_te * std::exp(static_cast<double>(alpha) * m.te)));
    *out = m;
}

namespace {
// Single-precision complex arithmetic written out, without the library's checks for
// infinities, which the spectrum's finite inputs never need.
struct complex_f {
    float re, im;
};

inline complex_f mul(complex_f a, complex_f b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }

inline complex_f div(complex_f a, complex_f b)
{
    // The squared size of b must not be 0, since there is no test for it here.
    const float d = b.re * b.re + b.im * b.im;
    return {(a.re * b.re + a.im * b.im) / d, (a.im * b.re - a.re * b.im) / d};
}
} // namespace

namespace {
// Values shared by all frequencies of one call: b is exp(alpha * te), v the weight of the tail
// term, radians the factor from Hz to the stretched time scale, and eps_ta the product epsilon *
// ta.
struct lf_constants {
    float b, v, radians, ee, eps_ta;
};

// F at one frequency, the scalar form of the four-lane loop below.
complex_f lf_transform(const dsp_lf_model& m, const lf_constants& k, float frequency)
{
    const float w = frequency * k.radians;
    const complex_f at_te = {dsp_fast_cos(-w * m.te), dsp_fast_sin(-w * m.te)}; // e^{-j w te}
    // Open phase: E0 (B e^{-j w te} ((alpha - j w) sin(wg te) - wg cos(wg te)) + wg) / ((alpha - j w)^2 + wg^2)
    const complex_f alpha_jw = {m.alpha, -w};
    const complex_f inner = {alpha_jw.re * m.sin_wg_te - m.wg * m.cos_wg_te, alpha_jw.im * m.sin_wg_te};
    const complex_f top = mul(at_te, inner);
    const complex_f squared = mul(alpha_jw, alpha_jw);
    complex_f open = div({k.b * top.re + m.wg, k.b * top.im}, {squared.re + m.wg * m.wg, squared.im});
    open = {open.re * m.E0, open.im * m.E0};
    // Return phase: Z = Ee e^{-j w te} / (eps ta j w (eps + j w)), F = -j w eps ta Z (+ the tail term).
    const complex_f denominator = mul({0.0f, k.eps_ta * w}, {m.epsilon, w});
    // The denominator contains the factor w, so the frequency must not be 0.
    const complex_f z = div({k.ee * at_te.re, k.ee * at_te.im}, denominator);
    complex_f closing = mul({0.0f, -w * k.eps_ta}, z);
    // The return phase subtracts a constant so that it ends at 0, and this term is that constant's
    // transform. Its weight v equals epsilon * exp(-epsilon * (T - te)); below 1 the term is left
    // out.
    if (k.v >= 1.0f) {
        const float span = w * (m.te - m.T);
        const complex_f remainder = {1.0f - dsp_fast_cos(span), -dsp_fast_sin(span)}; // 1 - e^{-j w (T - te)}
        const complex_f extra = mul({z.re * k.v, z.im * k.v}, remainder);
        closing = {closing.re + extra.re, closing.im + extra.im};
    }
    return {open.re + closing.re, open.im + closing.im};
}

#if defined(__SSE2__)
struct complex4 {
    __m128 re, im;
};

inline complex4 mul4(complex4 a, complex4 b)
{
    return {_mm_sub_ps(_mm_mul_ps(a.re, b.re), _mm_mul_ps(a.im, b.im)),
            _mm_add_ps(_mm_mul_ps(a.re, b.im), _mm_mul_ps(a.im, b.re))};
}

inline complex4 div4(complex4 a, complex4 b)
{
    const __m128 d = _mm_add_ps(_mm_mul_ps(b.re, b.re), _mm_mul_ps(b.im, b.im));
    return {_mm_div_ps(_mm_add_ps(_mm_mul_ps(a.re, b.re), _mm_mul_ps(a.im, b.im)), d),
            _mm_div_ps(_mm_sub_ps(_mm_mul_ps(a.im, b.re), _mm_mul_ps(a.re, b.im)), d)};
}

// Four frequencies at once, the same operations in the same order as lf_transform.
complex4 lf_transform4(const dsp_lf_model& m, const lf_constants& k, __m128 frequency)
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 w = _mm_mul_ps(frequency, _mm_set1_ps(k.radians));
    const __m128 minus_w = _mm_sub_ps(zero, w);
    const __m128 angle = _mm_mul_ps(minus_w, _mm_set1_ps(m.te));
    const complex4 at_te = {dsp_fast_cos4(angle), dsp_fast_sin4(angle)};
    const complex4 alpha_jw = {_mm_set1_ps(m.alpha), minus_w};
    const complex4 inner = {_mm_set1_ps(m.alpha * m.sin_wg_te - m.wg * m.cos_wg_te),
                            _mm_mul_ps(minus_w, _mm_set1_ps(m.sin_wg_te))};
    const complex4 top = mul4(at_te, inner);
    const complex4 squared = mul4(alpha_jw, alpha_jw);
    const __m128 b = _mm_set1_ps(k.b);
    complex4 open = div4({_mm_add_ps(_mm_mul_ps(b, top.re), _mm_set1_ps(m.wg)), _mm_mul_ps(b, top.im)},
                         {_mm_add_ps(squared.re, _mm_set1_ps(m.wg * m.wg)), squared.im});
    open = {_mm_mul_ps(open.re, _mm_set1_ps(m.E0)), _mm_mul_ps(open.im, _mm_set1_ps(m.E0))};
    const complex4 denominator = mul4({zero, _mm_mul_ps(_mm_set1_ps(k.eps_ta), w)}, {_mm_set1_ps(m.epsilon), w});
    const __m128 ee = _mm_set1_ps(k.ee);
    const complex4 z = div4({_mm_mul_ps(ee, at_te.re), _mm_mul_ps(ee, at_te.im)}, denominator);
    complex4 closing = mul4({zero, _mm_mul_ps(minus_w, _mm_set1_ps(k.eps_ta))}, z);
    // v does not depend on the frequency, so one scalar test serves all four lanes.
    if (k.v >= 1.0f) {
        const __m128 span = _mm_mul_ps(w, _mm_set1_ps(m.te - m.T));
        const complex4 remainder = {_mm_sub_ps(_mm_set1_ps(1.0f), dsp_fast_cos4(span)),
                                    _mm_sub_ps(zero, dsp_fast_sin4(span))};
        const __m128 v = _mm_set1_ps(k.v);
        const complex4 extra = mul4({_mm_mul_ps(z.re, v), _mm_mul_ps(z.im, v)}, remainder);
        closing = {_mm_add_ps(closing.re, extra.re), _mm_add_ps(closing.im, extra.im)};
    }
    return {_mm_add_ps(open.re, closing.re), _mm_add_ps(open.im, closing.im)};
}
#endif
} // namespace

#if defined(__x86_64__) || defined(__i386__)
namespace {
// Determined once during static initialisation. Until then it reads as false, which selects the
// narrower loops.
const bool g_spectrum_avx2 = dsp_processor_has_avx2();

struct complex8 {
    __m256 re, im;
};

DSP_AVX2 inline complex8 mul8(complex8 a, complex8 b)
{
    return {_mm256_sub_ps(_mm256_mul_ps(a.re, b.re), _mm256_mul_ps(a.im, b.im)),
            _mm256_add_ps(_mm256_mul_ps(a.re, b.im), _mm256_mul_ps(a.im, b.re))};
}

DSP_AVX2 inline complex8 div8(complex8 a, complex8 b)
{
    const __m256 d = _mm256_add_ps(_mm256_mul_ps(b.re, b.re), _mm256_mul_ps(b.im, b.im));
    return {_mm256_div_ps(_mm256_add_ps(_mm256_mul_ps(a.re, b.re), _mm256_mul_ps(a.im, b.im)), d),
            _mm256_div_ps(_mm256_sub_ps(_mm256_mul_ps(a.im, b.re), _mm256_mul_ps(a.re, b.im)), d)};
}

// Eight frequencies at once, the same operations in the same order as lf_transform4.
DSP_AVX2 inline complex8 lf_transform8(const dsp_lf_model& m, const lf_constants& k, __m256 frequency)
{
    const __m256 zero = _mm256_setzero_ps();
    const __m256 w = _mm256_mul_ps(frequency, _mm256_set1_ps(k.radians));
    const __m256 minus_w = _mm256_sub_ps(zero, w);
    const __m256 angle = _mm256_mul_ps(minus_w, _mm256_set1_ps(m.te));
    const complex8 at_te = {dsp_fast_cos8(angle), dsp_fast_sin8(angle)};
    const complex8 alpha_jw = {_mm256_set1_ps(m.alpha), minus_w};
    const complex8 inner = {_mm256_set1_ps(m.alpha * m.sin_wg_te - m.wg * m.cos_wg_te),
                            _mm256_mul_ps(minus_w, _mm256_set1_ps(m.sin_wg_te))};
    const complex8 top = mul8(at_te, inner);
    const complex8 squared = mul8(alpha_jw, alpha_jw);
    const __m256 b = _mm256_set1_ps(k.b);
    complex8 open = div8({_mm256_add_ps(_mm256_mul_ps(b, top.re), _mm256_set1_ps(m.wg)), _mm256_mul_ps(b, top.im)},
                         {_mm256_add_ps(squared.re, _mm256_set1_ps(m.wg * m.wg)), squared.im});
    open = {_mm256_mul_ps(open.re, _mm256_set1_ps(m.E0)), _mm256_mul_ps(open.im, _mm256_set1_ps(m.E0))};
    const complex8 denominator =
        mul8({zero, _mm256_mul_ps(_mm256_set1_ps(k.eps_ta), w)}, {_mm256_set1_ps(m.epsilon), w});
    const __m256 ee = _mm256_set1_ps(k.ee);
    const complex8 z = div8({_mm256_mul_ps(ee, at_te.re), _mm256_mul_ps(ee, at_te.im)}, denominator);
    complex8 closing = mul8({zero, _mm256_mul_ps(minus_w, _mm256_set1_ps(k.eps_ta))}, z);
    if (k.v >= 1.0f) {
        const __m256 span = _mm256_mul_ps(w, _mm256_set1_ps(m.te - m.T));
        const complex8 remainder = {_mm256_sub_ps(_mm256_set1_ps(1.0f), dsp_fast_cos8(span)),
                                    _mm256_sub_ps(zero, dsp_fast_sin8(span))};
        const __m256 v = _mm256_set1_ps(k.v);
        const complex8 extra = mul8({_mm256_mul_ps(z.re, v), _mm256_mul_ps(z.im, v)}, remainder);
        closing = {_mm256_add_ps(closing.re, extra.re), _mm256_add_ps(closing.im, extra.im)};
    }
    return {_mm256_add_ps(open.re, closing.re), _mm256_add_ps(open.im, closing.im)};
}

// The frequencies from 0 on, eight at a time; returns the first one left. The phases of a
// block follow its transforms, two independent four-lane arc tangents at a time, so that their
// long chains of divisions overlap.
DSP_AVX2 int lf_spectrum_avx2(const dsp_lf_model& m, const lf_constants& k, const float* frequencies, int n,
                              float* magnitude, float* phase)
{
    constexpr int block = 64;
    // The real and imaginary parts are kept here until the block's arc tangents run; the aligned
    // stores below require the 32-byte alignment.
    alignas(32) float re[block], im[block];
    int i = 0;
    while (n - i >= 8) {
        // Rounds down to whole groups of eight, so loads stay inside the array. With n = 100 the
        // blocks hold 64 and 32 frequencies, and 96 is returned.
        const int count = std::min(block, (n - i) / 8 * 8);
        for (int j = 0; j < count; j += 8) {
            const complex8 f = lf_transform8(m, k, _mm256_loadu_ps(frequencies + i + j));
            _mm256_storeu_ps(magnitude + i + j,
                             _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(f.re, f.re), _mm256_mul_ps(f.im, f.im))));
            _mm256_store_ps(re + j, f.re);
            _mm256_store_ps(im + j, f.im);
        }
        for (int j = 0; phase != nullptr && j < count; j += 8) {
            // Four floats are widened to doubles per call, so a group of eight needs a low and a
            // high half.
            const __m256d low = dsp_arc_tangent2_quad(_mm256_cvtps_pd(_mm_load_ps(im + j)),
                                                      _mm256_cvtps_pd(_mm_load_ps(re + j)));
            const __m256d high = dsp_arc_tangent2_quad(_mm256_cvtps_pd(_mm_load_ps(im + j + 4)),
                                                       _mm256_cvtps_pd(_mm_load_ps(re + j + 4)));
            _mm_storeu_ps(phase + i + j, _mm256_cvtpd_ps(low));
            _mm_storeu_ps(phase + i + j + 4, _mm256_cvtpd_ps(high));
        }
        i += count;
    }
    return i;
}
} // namespace
#endif

// Solves and evaluates in one call. To evaluate the same pulse at several sets of frequencies,
// solve once and use the model functions, which skip the root search.
float* dsp_lf_spectrum(const float* frequencies, int n, float* phase, dsp_lf_params params)
{
    dsp_lf_model m;
    dsp_lf_solve(&m, params);
    return dsp_lf_model_spectrum(&m, params.Ee, frequencies, n, phase);
}

// Ee must be the value the model was solved with, because E0 already includes it while the return
// phase takes it from this argument.
float* dsp_lf_model_spectrum(const dsp_lf_model* model, float Ee, const float* frequencies, int n, float* phase)
{
    float* magnitude = sgm_zeroed_floats(n);
    dsp_lf_model_spectrum_into(model, Ee, frequencies, n, phase, magnitude);
    return magnitude;
}

void dsp_lf_spectrum_into(const float* frequencies, int n, float* phase, dsp_lf_params params, float* magnitude)
{
    dsp_lf_model m;
    dsp_lf_solve(&m, params);
    dsp_lf_model_spectrum_into(&m, params.Ee, frequencies, n, phase, magnitude);
}

// Writes n magnitudes, and n phases in radians unless phase is null. With n = 13 and AVX2, eight
// values come from the wide loop, four from the SSE loop and one from the scalar loop.
void dsp_lf_model_spectrum_into(const dsp_lf_model* model, float Ee, const float* frequencies, int n, float* phase,
                                float* magnitude)
{
    const dsp_lf_model& m = *model;
    if (n <= 0)
        return;
    // Dividing 2 pi by k moves the frequencies to the stretched period: for k = 1.25, 1000 Hz is
    // evaluated as 800 Hz, which is one cycle per period in both scales. The second entry uses the
    // solved identity 1 - epsilon * ta = exp(-epsilon * (T - te)).
    const lf_constants k = {dsp_fast_exp(m.alpha * m.te), m.epsilon * (1.0f - m.epsilon * m.ta),
                            static_cast<float>(2.0 * M_PI) / m.k, Ee, m.epsilon * m.ta};
    int i = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (g_spectrum_avx2)
        i = lf_spectrum_avx2(m, k, frequencies, n, magnitude, phase);
#endif
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) {
        const complex4 f = lf_transform4(m, k, _mm_loadu_ps(frequencies + i));
        _mm_storeu_ps(magnitude + i, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(f.re, f.re), _mm_mul_ps(f.im, f.im))));
        if (phase != nullptr) {
            const __m128d low = dsp_arc_tangent2_pair(_mm_cvtps_pd(f.im), _mm_cvtps_pd(f.re));
            // Widening reads the lower two lanes, so the upper two are moved down first; the
            // results are joined again in the original order.
            const __m128d high = dsp_arc_tangent2_pair(_mm_cvtps_pd(_mm_movehl_ps(f.im, f.im)),
                                                       _mm_cvtps_pd(_mm_movehl_ps(f.re, f.re)));
            _mm_storeu_ps(phase + i, _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
        }
    }
#endif
    for (; i < n; ++i) {
        const complex_f f = lf_transform(m, k, frequencies[i]);
        magnitude[i] = std::sqrt(f.re * f.re + f.im * f.im);
        if (phase != nullptr)
            phase[i] = static_cast<float>(dsp_arc_tangent2(f.im, f.re));
    }
}

// Renders a single period starting at sample 0; samples after its end stay 0, and a small n cuts
// the pulse short.
float* dsp_lf_waveform(float sample_rate, int n, dsp_lf_params params)
{
    dsp_lf_model m;
    dsp_lf_solve(&m, params);
    float* out = sgm_zeroed_floats(n);
    // Steps through stretched time, so a shortened period keeps its real length: at 48000 Hz a 1
    // ms pulse with k = 1.25 still ends at sample 48.
    const float dt = 1.0f / sample_rate * m.k;
    // The added 1 places the sample nearest te in the open phase.
    const int open_end = std::min(n, sgm_round_half_away(sample_rate * m.te / m.k) + 1);
    const int period_end = std::min(n, sgm_round_half_away(sample_rate * m.T / m.k));
    for (int i = 0; i < open_end; ++i) {
        const float t = static_cast<float>(i) * dt;
        out[i] = dsp_fast_sin(m.wg * t) * dsp_fast_exp(m.alpha * t) * m.E0;
    }
    // Subtracting this value brings the return phase to 0 at T. At te the bracket is 1 - tail =
    // epsilon * ta, which the scale factor turns into -Ee, so it joins the open phase without a
    // jump.
    const float tail = dsp_fast_exp(-m.epsilon * (m.T - m.te));
    for (int i = open_end; i < period_end; ++i) {
        const float t = static_cast<float>(i) * dt;
        out[i] = (dsp_fast_exp(-m.epsilon * (t - m.te)) - tail) * (-params.Ee / (m.ta * m.epsilon));
    }
    return out;
}
