// Streaming synthesizer: the voiced part rendered glottal pulse by glottal pulse.
#include "engine/signal/envelope.h"
#include "engine/signal/errors.h"
#include "engine/signal/fast_math.h"
#include "engine/signal/fast_math_avx.h"
#include "engine/signal/fast_math_sse.h"
#include "engine/signal/harmonics.h"
#include "engine/signal/interpolation.h"
#include "engine/signal/layers.h"
#include "engine/signal/real_fft.h"
#include "engine/signal/stream_synth_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {
std::vector<float> interpolate(const std::vector<float>& x, const float* y, const std::vector<float>& q)
{
    float* r = dsp_interp_linear(x.data(), y, static_cast<int>(x.size()), q.data(), static_cast<int>(q.size()));
    std::vector<float> out(r, r + q.size());
    std::free(r);
    return out;
}

double wrap(double p)
{
    return p - 2.0 * M_PI * std::round(p / (2.0 * M_PI));
}

bool same_params(const dsp_lf_params& a, const dsp_lf_params& b)
{
    return a.T0 == b.T0 && a.te == b.te && a.tp == b.tp && a.ta == b.ta && a.Ee == b.Ee;
}

void ensure_harmonics(sgm_stream_synth* s, sgm_member_table* frame)
{
    if (sgm_member_table_get(frame, SGM_FRM_HARMONICS) == nullptr)
        sgm_frame_to_harmonic_layer(frame, s->config);
}

int nearest_integer(float v)
{
    return static_cast<int>(v + (v < 0.0f ? -0.49999997f : 0.49999997f));
}

#if defined(__SSE2__)
inline __m128 select(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }

// Arc tangent to about 1.5e-7 rad: reduction to |x| <= tan(pi/8) and an odd polynomial.
inline __m128 arc_tangent4(__m128 x)
{
    const __m128 sign_mask = _mm_set1_ps(-0.0f);
    const __m128 sign = _mm_and_ps(sign_mask, x);
    const __m128 ax = _mm_andnot_ps(sign_mask, x);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 big = _mm_cmpgt_ps(ax, _mm_set1_ps(2.41421356f));
    const __m128 mid = _mm_andnot_ps(big, _mm_cmpgt_ps(ax, _mm_set1_ps(0.41421356f)));
    const __m128 reduced = select(big, _mm_div_ps(_mm_set1_ps(-1.0f), ax),
                                  select(mid, _mm_div_ps(_mm_sub_ps(ax, one), _mm_add_ps(ax, one)), ax));
    const __m128 base = select(big, _mm_set1_ps(1.57079633f), select(mid, _mm_set1_ps(0.78539816f), _mm_setzero_ps()));
    const __m128 z = _mm_mul_ps(reduced, reduced);
    __m128 p = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(8.05374449538e-2f), z), _mm_set1_ps(1.38776856032e-1f));
    p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(1.99777106478e-1f));
    p = _mm_sub_ps(_mm_mul_ps(p, z), _mm_set1_ps(3.33329491539e-1f));
    p = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(p, z), reduced), reduced);
    return _mm_xor_ps(_mm_add_ps(base, p), sign);
}

// atan2(y, x) four at a time; 0 where both are 0.
inline __m128 arc_tangent2_4(__m128 y, __m128 x)
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 a = arc_tangent4(_mm_div_ps(y, x));
    const __m128 pi = _mm_set1_ps(3.14159265f);
    const __m128 y_sign = _mm_and_ps(_mm_set1_ps(-0.0f), y);
    const __m128 turn = _mm_and_ps(_mm_cmplt_ps(x, zero), _mm_xor_ps(pi, y_sign));
    const __m128 both_zero = _mm_and_ps(_mm_cmpeq_ps(x, zero), _mm_cmpeq_ps(y, zero));
    return _mm_andnot_ps(both_zero, _mm_add_ps(a, turn));
}
#endif

// atan2 of the interpolated sines and cosines of the residual phase, bin by bin.
void residual_angles(const float* sines, const float* cosines, float* out, int n)
{
    int k = 0;
#if defined(__SSE2__)
    for (; k + 4 <= n; k += 4)
        _mm_storeu_ps(out + k, arc_tangent2_4(_mm_loadu_ps(sines + k), _mm_loadu_ps(cosines + k)));
#endif
    for (; k < n; ++k)
        out[k] = std::atan2(sines[k], cosines[k]);
}

constexpr float k_quarter_turn = static_cast<float>(M_PI / 2.0);

#if defined(__x86_64__) || defined(__i386__)
const bool g_pulse_avx = dsp_processor_has_avx2();

// The bins from k on, eight at a time; returns the first bin left.
DSP_AVX2 int add_pulse_avx(int k, const float* residual, const float* theta, const float* magnitude, float step,
                          int half, float* re, float* im)
{
    for (; k + 8 <= half + 1; k += 8) {
        const __m256 index =
            _mm256_add_ps(_mm256_set1_ps(static_cast<float>(k)), _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f));
        const __m256 q = _mm256_sub_ps(_mm256_add_ps(_mm256_sub_ps(_mm256_loadu_ps(residual + k),
                                                                   _mm256_set1_ps(k_quarter_turn)),
                                                     _mm256_loadu_ps(theta + k)),
                                       _mm256_mul_ps(_mm256_set1_ps(step), index));
        const __m256 m = _mm256_loadu_ps(magnitude + k);
        _mm256_storeu_ps(re + k, _mm256_add_ps(_mm256_loadu_ps(re + k), _mm256_mul_ps(dsp_fast_cos8(q), m)));
        _mm256_storeu_ps(im + k, _mm256_add_ps(_mm256_loadu_ps(im + k), _mm256_mul_ps(dsp_fast_sin8(q), m)));
    }
    return k;
}
#endif

// Adds one pulse's spectrum, placed at sample t, into re and im for the bins 1 .. half.
void add_pulse(const float* residual, const float* theta, const float* magnitude, float step, int half, float* re,
               float* im)
{
    const float quarter_turn = k_quarter_turn;
    int k = 1;
#if defined(__x86_64__) || defined(__i386__)
    if (g_pulse_avx)
        k = add_pulse_avx(k, residual, theta, magnitude, step, half, re, im);
#endif
#if defined(__SSE2__)
    for (; k + 4 <= half + 1; k += 4) {
        const __m128 index = _mm_add_ps(_mm_set1_ps(static_cast<float>(k)), _mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f));
        const __m128 q = _mm_sub_ps(
            _mm_add_ps(_mm_sub_ps(_mm_loadu_ps(residual + k), _mm_set1_ps(quarter_turn)), _mm_loadu_ps(theta + k)),
            _mm_mul_ps(_mm_set1_ps(step), index));
        const __m128 m = _mm_loadu_ps(magnitude + k);
        _mm_storeu_ps(re + k, _mm_add_ps(_mm_loadu_ps(re + k), _mm_mul_ps(dsp_fast_cos4(q), m)));
        _mm_storeu_ps(im + k, _mm_add_ps(_mm_loadu_ps(im + k), _mm_mul_ps(dsp_fast_sin4(q), m)));
    }
#endif
    for (; k <= half; ++k) {
        const float q = residual[k] - quarter_turn + theta[k] - step * static_cast<float>(k);
        re[k] += dsp_fast_cos(q) * magnitude[k];
        im[k] += dsp_fast_sin(q) * magnitude[k];
    }
}
} // namespace

void sgm_lf_to_pulse_params(sgm_pulse_params* out, const dsp_lf_params* lf)
{
    out->fa = 1.0f / (lf->ta * lf->T0);
    out->rk = (lf->te - lf->tp) / lf->tp;
    out->rg = 0.5f / lf->tp;
    out->t0 = lf->T0;
    out->ee = lf->Ee;
}

void sgm_pulse_params_to_lf(dsp_lf_params* out, const sgm_pulse_params* p)
{
    out->T0 = p->t0;
    out->tp = 0.5f / p->rg;
    out->te = p->rk * out->tp + out->tp;
    out->ta = static_cast<float>(1.0 / (static_cast<double>(p->fa) * p->t0));
    out->Ee = p->ee;
}

float* sgm_synth_pulse_train(const sgm_member_table* frame, const dsp_lf_params* lf, const float* times, int count,
                             int pre, int nfft, float nyquist, float highpass_scale, float fs)
{
    const int half = nfft / 2;
    float* area = static_cast<float*>(sgm_calloc(5 * static_cast<size_t>(nfft), sizeof(float)));
    float* work = area;
    float* re = area + 3 * nfft;
    float* im = area + 4 * nfft;
    std::vector<float> bins(static_cast<size_t>(half + 1));
    for (int k = 0; k <= half; ++k)
        bins[k] = static_cast<float>(k) * fs / static_cast<float>(nfft);

    const float f0 = *sgm_member_float(frame, SGM_FRM_F0);
    const float rd = *sgm_member_float(frame, SGM_FRM_RD);
    const float* envelope = sgm_member_float_array(frame, SGM_FRM_VT_ENVELOPE);
    const float* source_phase = sgm_member_float_array(frame, SGM_FRM_SOURCE_PHASE);
    const int points = sgm_float_array_length(envelope);
    const int h = sgm_float_array_length(source_phase);
    std::vector<float> axis(static_cast<size_t>(points));
    for (int i = 0; i < points; ++i)
        axis[i] = static_cast<float>(i) * nyquist / static_cast<float>(std::max(points - 1, 1));

    // Per-bin residual phase that makes the pulses reproduce the frame's source phases, with
    // the minimum phase of the vocal tract; the same for every pulse of the frame.
    std::vector<float> harmonic_freq(static_cast<size_t>(h + 1));
    for (int j = 0; j <= h; ++j)
        harmonic_freq[j] = static_cast<float>(j) * f0;
    std::vector<float> residual_cos(static_cast<size_t>(h + 1), 1.0f), residual_sin(static_cast<size_t>(h + 1), 0.0f);
    dsp_lf_params own;
    dsp_lf_from_rd(&own, rd, 1.0f / f0, 1.0f);
    if (h > 0 && points > 0) {
        const std::vector<float> level =
            interpolate(axis, envelope, std::vector<float>(harmonic_freq.begin() + 1, harmonic_freq.end()));
        std::vector<float> amplitude(static_cast<size_t>(h));
        for (int j = 0; j < h; ++j)
            amplitude[j] = std::exp(0.115129255f * level[j]);
        float* vt_phase = sgm_minimum_phase(amplitude.data(), h);
        std::vector<float> psi(static_cast<size_t>(h));
        float* m = dsp_lf_spectrum(harmonic_freq.data() + 1, h, psi.data(), own);
        std::free(m);
        const double offset = source_phase[0] + M_PI / 2.0 - psi[0];
        for (int j = 1; j <= h; ++j) {
            double r = wrap(source_phase[j - 1] - (j * offset + (psi[j - 1] - M_PI / 2.0)));
            r += vt_phase[j - 1];
            residual_cos[j] = static_cast<float>(std::cos(r));
            residual_sin[j] = static_cast<float>(std::sin(r));
        }
        std::free(vt_phase);
    }
    const std::vector<float> bins_cos = interpolate(harmonic_freq, residual_cos.data(), bins);
    const std::vector<float> bins_sin = interpolate(harmonic_freq, residual_sin.data(), bins);
    std::vector<float> residual(static_cast<size_t>(half + 1));
    residual_angles(bins_sin.data(), bins_cos.data(), residual.data(), half + 1);
    float a0;
    {
        float* m = dsp_lf_spectrum(&f0, 1, nullptr, own);
        a0 = m[0];
        std::free(m);
    }

    std::vector<float> magnitude(static_cast<size_t>(half + 1)), theta(static_cast<size_t>(half + 1));
    for (int i = 0; i < count; ++i) {
        if (i == 0 || !same_params(lf[i], lf[i - 1])) {
            float* m = dsp_lf_spectrum(bins.data() + 1, half, theta.data() + 1, lf[i]);
            for (int k = 1; k <= half; ++k)
                magnitude[k] = nyquist / (a0 * bins[k]) * m[k - 1];
            std::free(m);
        }
        const float t = static_cast<float>(pre) + times[i];
        const float step = static_cast<float>(2.0 * M_PI) * t / static_cast<float>(nfft);
        add_pulse(residual.data(), theta.data(), magnitude.data(), step, half, re, im);
    }
    sgm_complex_highpass(half + 1, re, im, 0, highpass_scale, fs / static_cast<float>(nfft));

    const sgm_pulse_callback* shape =
        static_cast<const sgm_pulse_callback*>(sgm_member_table_get(frame, SGM_FRM_PULSE_CALLBACK));
    const std::vector<float> level = points > 0 ? interpolate(axis, envelope, bins) : std::vector<float>(bins.size());
    for (int k = 0; k <= half; ++k) {
        float g = 0.115129255f * level[k];
        if (shape != nullptr && shape->cutoff > 0.0f && bins[k] <= shape->cutoff)
            g += 0.1661f * shape->slope * dsp_fast_log(bins[k] / shape->cutoff);
        const float gain = dsp_fast_exp(g);
        re[k] *= gain;
        im[k] *= gain;
    }
    re[half] = re[half - 1];
    im[half] = im[half - 1];
    // The spectrum is Hermitian: the real inverse transform gives the real part of the complex one.
    float* out = static_cast<float*>(sgm_calloc(static_cast<size_t>(nfft), sizeof(float)));
    dsp_rfft_inverse(re, im, nfft, out, work);
    std::free(area);

    const int rise = std::min(pre, 256);
    for (int k = 0; k < rise; ++k)
        out[k] *= static_cast<float>(k) / static_cast<float>(rise);
    const int fall = std::min(nfft, 256);
    for (int k = nfft - fall; k < nfft; ++k)
        out[k] *= static_cast<float>(nfft - k) / static_cast<float>(fall);
    return out;
}

void sgm_synth_pulse_step(sgm_stream_synth* s, sgm_member_table* frame)
{
    const float* f0_member = sgm_member_float(frame, SGM_FRM_F0);
    const float* rd_member = sgm_member_float(frame, SGM_FRM_RD);
    const float* source_phase = sgm_member_float_array(frame, SGM_FRM_SOURCE_PHASE);
    const float* envelope = sgm_member_float_array(frame, SGM_FRM_VT_ENVELOPE);
    if (source_phase == nullptr || rd_member == nullptr || f0_member == nullptr || *f0_member <= 0.0f)
        return;
    const float f0 = *f0_member;
    const int l = s->hop_len;
    const int* mode = sgm_member_int(frame, SGM_FRM_PULSE_MODE);
    const bool request = mode != nullptr && *mode == 1;
    const float period = s->fs / f0;
    dsp_lf_params lf;
    dsp_lf_from_rd(&lf, *rd_member, 1.0f / f0, 1.0f);

    // Where the next pulse must sit, in samples from the frame centre, to match the source phase.
    float lf_phase = 0.0f;
    float* m = dsp_lf_spectrum(&f0, 1, &lf_phase, lf);
    std::free(m);
    double phi = static_cast<double>(lf_phase) - M_PI / 2.0;
    const double theta = wrap(sgm_float_array_length(source_phase) > 0 ? source_phase[0] : 0.0f);
    if (theta > phi)
        phi += 2.0 * M_PI * std::trunc((theta - phi) / (2.0 * M_PI) + 1.0);
    double d = std::fmod(phi - theta + M_PI, 2.0 * M_PI) - M_PI;
    if (d < 0.0)
        d += 2.0 * M_PI;
    const float target = static_cast<float>(d * 0.5 * period / M_PI);

    float gap = target - s->next_pulse;
    const float limit = std::trunc(2.0f * std::max(static_cast<float>(l), period));
    if (gap > limit) {
        s->next_pulse = target - limit;
        gap = limit;
    }
    int n = nearest_integer(gap / period);
    const float grid = n > 0 ? gap / static_cast<float>(n) : period;

    int first = 0;
    bool pulses = true, harmonics_request = true, flush = false;
    if (request && !s->pulse_mode) {
        s->pulse_mode = 1;
        s->pulse_lag = -l;
        ensure_harmonics(s, frame);
        sgm_synth_render_harmonics(s, frame, false);
        // Two extra pulses before the first one lead into the cross-fade; the run still ends
        // before the target, which the next hop renders.
        first = -2;
        harmonics_request = false;
    } else if (!request && s->pulse_mode) {
        s->pulse_mode = 0;
        n = static_cast<int>(n + static_cast<double>(std::ceil(static_cast<float>(-s->pulse_lag) / grid)));
        flush = true;
    } else if (!request) {
        pulses = false;
    }

    const int count = n - first;
    if (pulses && count > 0 && envelope != nullptr) {
        const auto* callback = static_cast<const sgm_pulse_callback*>(sgm_member_table_get(frame, SGM_FRM_PULSE_CALLBACK));
        std::vector<dsp_lf_params> params(static_cast<size_t>(count), lf);
        std::vector<float> times(static_cast<size_t>(count));
        for (int i = first; i < n; ++i) {
            const size_t index = static_cast<size_t>(i - first);
            float offset = 0.0f;
            if (callback != nullptr && callback->callback != nullptr) {
                sgm_pulse_params p;
                sgm_lf_to_pulse_params(&p, &lf);
                callback->callback(&p, &offset, callback->user_data, frame);
                sgm_pulse_params_to_lf(&params[index], &p);
            }
            times[index] = offset * s->fs + s->next_pulse + static_cast<float>(i) * grid;
        }
        const int shift = static_cast<int>(times[0]);
        for (float& t : times)
            t -= static_cast<float>(shift);
        const int* spectrum_size = sgm_member_int(s->config, SGM_CFG_SPECTRUM_SIZE);
        const float* nyquist = sgm_member_float(s->config, SGM_CFG_NYQUIST);
        const float* scale = sgm_member_float(s->config, SGM_CFG_HIGHPASS_SCALE);
        const float smallest = spectrum_size != nullptr ? static_cast<float>(*spectrum_size) : 0.0f;
        const double exponent = std::ceil(std::log2(std::max(smallest, 2.0f * grid)));
        const int pre = static_cast<int>(std::min(2.0f * static_cast<float>(l), grid));
        const int lag = shift - pre - l;
        // A pulse block that the pulse buffer cannot hold (f0 of a few hertz) is not rendered.
        const bool fits = exponent < 30.0 && (1 << static_cast<int>(exponent)) < s->ring_size &&
                          lag >= -s->ring_size && lag + (1 << static_cast<int>(exponent)) <= s->ring_size;
        if (fits && nyquist != nullptr && scale != nullptr) {
            const int nfft = 1 << static_cast<int>(exponent);
            float* y = sgm_synth_pulse_train(frame, params.data(), times.data(), count, pre, nfft, *nyquist, *scale,
                                             s->fs);
            sgm_dualbuffer_addchunk(s->pulse_buf, lag, nfft, y);
            std::free(y);
        }
    }
    s->next_pulse = target;

    bool needed = s->pulse_mode == 0;
    if (const auto* shape = static_cast<const sgm_pulse_callback*>(sgm_member_table_get(frame, SGM_FRM_PULSE_CALLBACK)))
        needed = (needed || shape->cutoff > 0.0f) && shape->gain != 0.0f;
    if (needed && harmonics_request) {
        ensure_harmonics(s, frame);
        sgm_synth_render_harmonics(s, frame, true);
    }

    const int length = 2 * l;
    if (s->pulse_mode == 1 && s->pulse_lag <= s->voiced_lag + l) {
        sgm_dualbuffer_readchunk(s->pulse_buf, s->pulse_lag, length, s->env_chunk);
        for (int k = 0; k < length; ++k)
            s->env_chunk[k] *= s->window[k];
        sgm_ringbuffer_addchunk(s->voiced_acc, s->pulse_lag, length, s->env_chunk);
    }
    if (flush) {
        // Everything not yet converted, up to the frame centre, with a falling half at its end.
        const int size = -l - s->pulse_lag;
        if (size > 0) {
            sgm_dualbuffer_readchunk(s->pulse_buf, s->pulse_lag, size, s->env_chunk);
            for (int k = 0; k < size; ++k) {
                if (k < l)
                    s->env_chunk[k] *= s->window[k];
                if (k >= size - l)
                    s->env_chunk[k] *= s->window[l + k - (size - l)];
            }
            sgm_ringbuffer_addchunk(s->voiced_acc, s->pulse_lag, size, s->env_chunk);
        }
    }
}
