#include "engine/signal/glottal.h"

#include "engine/signal/fast_math.h"

#include <cmath>
#include <complex>
#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {
using cplx = std::complex<float>;

struct return_phase {
    float ta, span; // span = te - T
};

float return_phase_residual(void* user_data, float eps)
{
    const auto* p = static_cast<const return_phase*>(user_data);
    return static_cast<float>(1.0 - static_cast<double>(eps) * p->ta - std::exp(static_cast<double>(p->span) * eps));
}

int round_half_away(float v)
{
    const float r = std::trunc(std::fabs(v) + 0.49999997f);
    return static_cast<int>(v < 0.0f ? -r : r);
}
} // namespace

void dsp_lf_from_rd(dsp_lf_params* out, float rd, float T0, float Ee)
{
    const double d = rd;
    float ra, rk, rg;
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

float dsp_find_root(float (*r)(void* user_data, float x), void* user_data, float a, float b)
{
    const float tol = 1e-8f;
    float fa = r(user_data, a);
    float fb = r(user_data, b);
    if (fa * fb >= 0.0f)
        return (a + b) / 2.0f;
    if (std::fabs(fb) > std::fabs(fa)) {
        std::swap(a, b);
        std::swap(fa, fb);
    }
    float c = a, fc = fa, d = 0.0f;
    bool bisected = true;
    while (!(std::fabs(fb) <= tol || std::fabs(b - a) <= tol)) {
        float s;
        if (fa != fc && fb != fc) {
            s = a * fb * fc / ((fa - fb) * (fa - fc)) + b * fa * fc / ((fb - fa) * (fb - fc)) +
                c * fa * fb / ((fc - fa) * (fc - fb));
        } else {
            s = b + (b - a) * fb / (fa - fb);
        }
        const double quarter = (3.0 * a + b) / 4.0;
        const bool outside = s < quarter || s > b;
        const bool slow_after_bisection = bisected && (std::fabs(s - b) >= std::fabs(b - c) / 2.0f ||
                                                       std::fabs(b - c) < tol);
        const bool slow_after_step = !bisected && (std::fabs(s - b) >= std::fabs(c - d) / 2.0f ||
                                                   std::fabs(c - d) < tol);
        if (outside || slow_after_bisection || slow_after_step) {
            s = (a + b) / 2.0f;
            bisected = true;
            if (s == a || s == b)
                return b;
        } else {
            bisected = false;
        }
        const float fs = r(user_data, s);
        d = c;
        c = b;
        fc = fb;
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

void dsp_lf_solve(dsp_lf_model* out, dsp_lf_params params)
{
    dsp_lf_model m{};
    if (static_cast<double>(params.T0) >= 0.00125) {
        m.T = params.T0;
        m.k = 1.0f;
    } else {
        m.T = 0.00125f;
        m.k = 0.00125f / params.T0;
    }
    m.te = params.te * m.T;
    m.tp = params.tp * m.T;
    m.ta = params.ta * m.T;
    m.wg = static_cast<float>(M_PI / m.tp);
    m.sin_wg_te = std::sin(m.wg * m.te);
    m.cos_wg_te = std::cos(m.wg * m.te);

    return_phase rp{m.ta, m.te - m.T};
    const float upper = static_cast<float>(2.0 / (static_cast<double>(m.ta) + 1e-9));
    m.epsilon = dsp_find_root(return_phase_residual, &rp, 1.0f, upper);
    const float eps = m.epsilon;
    const float e = std::exp((m.te - m.T) * eps);
    m.u = (1.0f - e) / (eps * eps * m.ta) + (m.te - m.T) * e / (m.ta * eps);

    const float p = m.u * m.sin_wg_te;
    const float q = m.wg * m.wg * p - m.wg * m.cos_wg_te;
    float alpha = -(q + m.wg) / (m.sin_wg_te - m.te * m.wg);
    for (int step = 0; step < 7; ++step) {
        const double decay = std::exp(-static_cast<double>(m.te) * alpha);
        const float g = static_cast<float>(m.wg * decay + q + (m.sin_wg_te + p * alpha) * alpha);
        const float dg = static_cast<float>(2.0f * p * alpha + m.sin_wg_te - m.te * m.wg * decay);
        alpha = alpha - g / dg;
    }
    m.alpha = alpha;
    m.E0 = static_cast<float>(-params.Ee / (m.sin_wg_te * std::exp(static_cast<double>(alpha) * m.te)));
    *out = m;
}

float* dsp_lf_spectrum(const float* frequencies, int n, float* phase, dsp_lf_params params)
{
    dsp_lf_model m;
    dsp_lf_solve(&m, params);
    float* magnitude = static_cast<float*>(std::calloc(static_cast<size_t>(n > 1 ? n : 1), sizeof(float)));
    if (n <= 0)
        return magnitude;
    const float b = dsp_fast_exp(m.alpha * m.te);
    const float v = m.epsilon * (1.0f - m.epsilon * m.ta);
    const float radians = static_cast<float>(2.0 * M_PI) / m.k;
    const float ee = params.Ee;
    for (int i = 0; i < n; ++i) {
        const float w = frequencies[i] * radians;
        const cplx jw(0.0f, w);
        const cplx at_te(dsp_fast_cos(-w * m.te), dsp_fast_sin(-w * m.te)); // e^{-j w te}
        const cplx alpha_jw = cplx(m.alpha, 0.0f) - jw;
        const cplx open = m.E0 * (b * at_te * (alpha_jw * m.sin_wg_te - m.wg * m.cos_wg_te) + m.wg) /
                          (alpha_jw * alpha_jw + m.wg * m.wg);
        const cplx z = ee * at_te / (m.epsilon * m.ta * jw * (cplx(m.epsilon, 0.0f) + jw));
        cplx closing = -jw * m.epsilon * m.ta * z;
        if (v >= 1.0f) {
            const float span = w * (m.te - m.T);
            const cplx to_end(dsp_fast_cos(span), dsp_fast_sin(span)); // e^{-j w (T - te)}
            closing += z * v * (1.0f - to_end);
        }
        const cplx total = open + closing;
        magnitude[i] = std::abs(total);
        if (phase != nullptr)
            phase[i] = static_cast<float>(std::atan2(static_cast<double>(total.imag()), total.real()));
    }
    return magnitude;
}

float* dsp_lf_waveform(float sample_rate, int n, dsp_lf_params params)
{
    dsp_lf_model m;
    dsp_lf_solve(&m, params);
    float* out = static_cast<float*>(std::calloc(static_cast<size_t>(n > 1 ? n : 1), sizeof(float)));
    const float dt = 1.0f / sample_rate * m.k;
    const int open_end = std::min(n, round_half_away(sample_rate * m.te / m.k) + 1);
    const int period_end = std::min(n, round_half_away(sample_rate * m.T / m.k));
    for (int i = 0; i < open_end; ++i) {
        const float t = static_cast<float>(i) * dt;
        out[i] = dsp_fast_sin(m.wg * t) * dsp_fast_exp(m.alpha * t) * m.E0;
    }
    const float tail = dsp_fast_exp(-m.epsilon * (m.T - m.te));
    for (int i = open_end; i < period_end; ++i) {
        const float t = static_cast<float>(i) * dt;
        out[i] = (dsp_fast_exp(-m.epsilon * (t - m.te)) - tail) * (-params.Ee / (m.ta * m.epsilon));
    }
    return out;
}
