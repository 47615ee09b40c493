// Streaming synthesizer: the voiced part rendered glottal pulse by glottal pulse.
#include "engine/signal/envelope.h"
#include "engine/signal/errors.h"
#include "engine/signal/harmonics.h"
#include "engine/signal/interpolation.h"
#include "engine/signal/layers.h"
#include "engine/signal/pulse_bins.h"
#include "engine/signal/real_fft.h"
#include "engine/signal/stream_synth_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
std::vector<float> interpolate(const std::vector<float>& x, const float* y, const std::vector<float>& q)
{
    float* r = dsp_interp_linear(x.data(), y, static_cast<int>(x.size()), q.data(), static_cast<int>(q.size()));
    std::vector<float> out(r, r + q.size());
    std::free(r);
    return out;
}

// Subtracts the nearest whole number of turns, leaving an angle from -pi to pi: 4.0 becomes
// -2.283.
double wrap(double p)
{
    return p - 2.0 * M_PI * std::round(p / (2.0 * M_PI));
}

// Compares by value so that a run of equal pulses can reuse the previous spectrum; a NaN field
// never matches and forces a new one.
bool same_params(const dsp_lf_params& a, const dsp_lf_params& b)
{
    return a.T0 == b.T0 && a.te == b.te && a.tp == b.tp && a.ta == b.ta && a.Ee == b.Ee;
}

// Parameters whose model, and so whose spectrum, is the same bit for bit.
bool same_bits(const dsp_lf_params& a, const dsp_lf_params& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void ensure_harmonics(sgm_stream_synth* s, sgm_member_table* frame)
{
    if (sgm_member_table_get(frame, SGM_FRM_HARMONICS) == nullptr)
        sgm_frame_to_harmonic_layer(frame, s->config);
}

// The bins' segments on the envelope axis: kept in the cache while its sizes match, else
// searched (into the cache when there is one).
const int* level_segments(sgm_pulse_level_segments* cache, const std::vector<float>& axis,
                          const std::vector<float>& bins, int nfft, std::vector<int>& local)
{
    const int points = static_cast<int>(axis.size()), count = static_cast<int>(bins.size());
    // Without a cache the result lives in local, which the caller must keep alive while it uses
    // the returned pointer.
    if (cache == nullptr) {
        local.resize(bins.size());
        dsp_interp_segments(axis.data(), points, bins.data(), count, local.data());
        return local.data();
    }
    // Only the two sizes are compared, so a cache may serve just one pair of sampling rate and
    // nyquist: those set the spacing of bins and axis, and with it the segments.
    if (cache->nfft != nfft || cache->points != points) {
        if (cache->capacity < count) {
            std::free(cache->segment);
            cache->segment = static_cast<int*>(sgm_calloc(static_cast<size_t>(count), sizeof(int)));
            cache->capacity = count;
        }
        dsp_interp_segments(axis.data(), points, bins.data(), count, cache->segment);
        cache->nfft = nfft;
        cache->points = points;
    }
    return cache->segment;
}

// The constant is the largest float below 0.5. Adding 0.5 itself to 0.49999997 would round up to 1
// and give 1 instead of 0.
int nearest_integer(float v)
{
    return static_cast<int>(v + (v < 0.0f ? -0.49999997f : 0.49999997f));
}

} // namespace

// The fields tp, te and ta are fractions of the period T0, and fa is the inverse of ta in absolute
// time. With tp 0.4 and te 0.55, rk is 0.375 and rg is 1.25. None of tp, ta and T0 may be 0.
void sgm_lf_to_pulse_params(sgm_pulse_params* out, const dsp_lf_params* lf)
{
    out->fa = 1.0f / (lf->ta * lf->T0);
    out->rk = (lf->te - lf->tp) / lf->tp;
    out->rg = 0.5f / lf->tp;
    out->t0 = lf->T0;
    out->ee = lf->Ee;
}

// Inverts sgm_lf_to_pulse_params; tp is set before te, which is built from it. A round trip may
// change the last bits, and then same_bits no longer recognises the frame's own shape.
void sgm_pulse_params_to_lf(dsp_lf_params* out, const sgm_pulse_params* p)
{
    out->T0 = p->t0;
    out->tp = 0.5f / p->rg;
    out->te = p->rk * out->tp + out->tp;
    out->ta = static_cast<float>(1.0 / (static_cast<double>(p->fa) * p->t0));
    out->Ee = p->ee;
}

// Adds up the spectra of all pulses on nfft / 2 + 1 bins, applies the gains to the sum and
// transforms it once, so a further pulse costs a pass over the bins and not a transform. The frame
// must hold RD and a nonzero F0, which are read without a null test. The caller frees the returned
// nfft samples.
float* sgm_synth_pulse_train(const sgm_member_table* frame, const dsp_lf_params* lf, const float* times, int count,
                             int pre, int nfft, float nyquist, float highpass_scale, float fs,
                             sgm_pulse_level_segments* cached_segments)
{
    const int half = nfft / 2;
    // The transform's work space, then the spectrum's real and imaginary parts.
    float* area = static_cast<float*>(sgm_calloc(3 * static_cast<size_t>(nfft), sizeof(float)));
    float* work = area;
    float* re = area + nfft;
    // Both spectrum parts must start at zero, since each pulse is added into them.
    float* im = area + 2 * nfft;
    std::vector<float> bins(static_cast<size_t>(half + 1));
    sgm_pulse_ramp(bins.data(), half + 1, fs, static_cast<float>(nfft));

    const float f0 = *sgm_member_float(frame, SGM_FRM_F0);
    const float rd = *sgm_member_float(frame, SGM_FRM_RD);
    const float* envelope = sgm_member_float_array(frame, SGM_FRM_VT_ENVELOPE);
    const float* source_phase = sgm_member_float_array(frame, SGM_FRM_SOURCE_PHASE);
    const int points = sgm_float_array_length(envelope);
    const int h = sgm_float_array_length(source_phase);
    std::vector<float> axis(static_cast<size_t>(points));
    // The envelope points are spread evenly from 0 to nyquist; the lower bound of 1 keeps a
    // one-point envelope from dividing by 0.
    sgm_pulse_ramp(axis.data(), points, nyquist, static_cast<float>(std::max(points - 1, 1)));

    // Per-bin residual phase that makes the pulses reproduce the frame's source phases, with
    // the minimum phase of the vocal tract; the same for every pulse of the frame.
    std::vector<float> harmonic_freq(static_cast<size_t>(h + 1));
    for (int j = 0; j <= h; ++j)
        harmonic_freq[j] = static_cast<float>(j) * f0;
    std::vector<float> residual_cos(static_cast<size_t>(h + 1), 1.0f), residual_sin(static_cast<size_t>(h + 1), 0.0f);
    dsp_lf_params own;
    dsp_lf_from_rd(&own, rd, 1.0f / f0, 1.0f);
    dsp_lf_model own_model;
    dsp_lf_solve(&own_model, own);
    if (h > 0 && points > 0) {
        const std::vector<float> level =
            interpolate(axis, envelope, std::vector<float>(harmonic_freq.begin() + 1, harmonic_freq.end()));
        std::vector<float> amplitude(static_cast<size_t>(h));
        for (int j = 0; j < h; ++j)
            amplitude[j] = std::exp(0.115129255f * level[j]);
        float* vt_phase = sgm_minimum_phase(amplitude.data(), h);
        std::vector<float> psi(static_cast<size_t>(h));
        float* m = dsp_lf_model_spectrum(&own_model, own.Ee, harmonic_freq.data() + 1, h, psi.data());
        std::free(m);
        // The phase the pulse position supplies at the fundamental; harmonic j gets j times as
        // much. For j = 1 the bracket below equals source_phase[0], so before the vocal tract term
        // the residual is 0 and the position alone carries the fundamental.
        const double offset = source_phase[0] + M_PI / 2.0 - psi[0];
        for (int j = 1; j <= h; ++j) {
            double r = wrap(source_phase[j - 1] - (j * offset + (psi[j - 1] - M_PI / 2.0)));
            r += vt_phase[j - 1];
            // Kept as cosine and sine because angles cannot be interpolated across the wrap:
            // halfway between 3.1 and -3.1 lies 0, while the averaged pair points to pi.
            residual_cos[j] = static_cast<float>(std::cos(r));
            residual_sin[j] = static_cast<float>(std::sin(r));
        }
        std::free(vt_phase);
    }
    // Cosines and sines of the residual phase on the bins, on the same harmonic segments.
    std::vector<int> segment(bins.size());
    dsp_interp_segments(harmonic_freq.data(), h + 1, bins.data(), half + 1, segment.data());
    std::vector<float> bins_cos(bins.size()), bins_sin(bins.size());
    dsp_interp_at_segments(harmonic_freq.data(), residual_cos.data(), h + 1, bins.data(), half + 1, segment.data(),
                           bins_cos.data());
    dsp_interp_at_segments(harmonic_freq.data(), residual_sin.data(), h + 1, bins.data(), half + 1, segment.data(),
                           bins_sin.data());
    std::vector<float> residual(static_cast<size_t>(half + 1));
    sgm_pulse_residual_angles(bins_sin.data(), bins_cos.data(), residual.data(), half + 1);
    float a0;
    {
        float* m = dsp_lf_model_spectrum(&own_model, own.Ee, &f0, 1, nullptr);
        a0 = m[0];
        std::free(m);
    }

    std::vector<float> magnitude(static_cast<size_t>(half + 1)), theta(static_cast<size_t>(half + 1));
    for (int i = 0; i < count; ++i) {
        // The test for i = 0 comes first, as there is no earlier pulse to compare with. A repeated
        // shape keeps magnitude and theta, and only its position differs.
        if (i == 0 || !same_params(lf[i], lf[i - 1])) {
            // Pulses left as the frame shapes them share its solved model.
            float* m = same_bits(lf[i], own)
                           ? dsp_lf_model_spectrum(&own_model, own.Ee, bins.data() + 1, half, theta.data() + 1)
                           : dsp_lf_spectrum(bins.data() + 1, half, theta.data() + 1, lf[i]);
            sgm_pulse_magnitudes(m, bins.data(), a0, nyquist, half, magnitude.data());
            std::free(m);
        }
        // Times count from sample pre of the block, which leaves room ahead of the first pulse.
        const float t = static_cast<float>(pre) + times[i];
        const float step = static_cast<float>(2.0 * M_PI) * t / static_cast<float>(nfft);
        sgm_pulse_add(residual.data(), theta.data(), magnitude.data(), step, half, re, im);
    }
    sgm_complex_highpass(half + 1, re, im, 0, highpass_scale, fs / static_cast<float>(nfft));

    const sgm_pulse_callback* shape =
        static_cast<const sgm_pulse_callback*>(sgm_member_table_get(frame, SGM_FRM_PULSE_CALLBACK));
    std::vector<float> level(bins.size());
    if (points > 0) {
        std::vector<int> local;
        const int* on_axis = level_segments(cached_segments, axis, bins, nfft, local);
        dsp_interp_at_segments(axis.data(), envelope, points, bins.data(), half + 1, on_axis, level.data());
    }
    sgm_pulse_apply_levels(level.data(), bins.data(), shape, half + 1, re, im);
    re[half] = re[half - 1];
    im[half] = im[half - 1];
    // The spectrum is Hermitian: the real inverse transform gives the real part of the complex one.
    float* out = static_cast<float*>(sgm_calloc(static_cast<size_t>(nfft), sizeof(float)));
    dsp_rfft_inverse(re, im, nfft, out, work);
    std::free(area);

    // Fades in over at most 256 samples and never beyond sample pre, near which the first pulse
    // sits. A pre of 100 gives the factors 0, 0.01 and so on up to 0.99.
    const int rise = std::min(pre, 256);
    for (int k = 0; k < rise; ++k)
        out[k] *= static_cast<float>(k) / static_cast<float>(rise);
    const int fall = std::min(nfft, 256);
    for (int k = nfft - fall; k < nfft; ++k)
        out[k] *= static_cast<float>(nfft - k) / static_cast<float>(fall);
    return out;
}

// Advances the pulse part by one hop: finds where the next pulse belongs, divides the gap since
// the last one into evenly spaced pulses, renders harmonics where wanted and moves pulse samples
// into the voiced accumulator. A frame lacking source phase, RD or a positive F0 returns at once
// and leaves the stream's state untouched.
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
    // Lifts phi by whole turns above theta, since fmod keeps the sign of its first argument and
    // could otherwise leave d more than one turn too low.
    if (theta > phi)
        phi += 2.0 * M_PI * std::trunc((theta - phi) / (2.0 * M_PI) + 1.0);
    double d = std::fmod(phi - theta + M_PI, 2.0 * M_PI) - M_PI;
    if (d < 0.0)
        d += 2.0 * M_PI;
    // Here d lies between 0 and one turn, so the target is at most one period after the centre: d
    // = pi with a period of 200 samples gives 100.
    const float target = static_cast<float>(d * 0.5 * period / M_PI);

    float gap = target - s->next_pulse;
    const float limit = std::trunc(2.0f * std::max(static_cast<float>(l), period));
    // Bounds the run after a long pause, which is then not filled in full. With a hop of 256 and a
    // period of 200 the limit is 512 samples.
    if (gap > limit) {
        s->next_pulse = target - limit;
        gap = limit;
    }
    // Fits whole pulses near the wanted period into the gap: 512 / 200 = 2.56 gives n = 3 and a
    // spacing of 170.67. The run stops short of the target itself, which is left to the next hop.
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
        // Cleared before the harmonics test further down, so the hop that leaves pulse mode can
        // already render harmonics.
        s->pulse_mode = 0;
        // Runs on past the target to cover samples the flush still has to read: a pulse_lag of
        // -512 and a spacing of 200 add 3 pulses.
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
                // Rebuilt from lf for each pulse, so a callback's changes do not build up from one
                // pulse to the next.
                sgm_lf_to_pulse_params(&p, &lf);
                callback->callback(&p, &offset, callback->user_data, frame);
                sgm_pulse_params_to_lf(&params[index], &p);
            }
            times[index] = offset * s->fs + s->next_pulse + static_cast<float>(i) * grid;
        }
        // Whole samples go into the block's lag and the fraction stays in the times: a first time
        // of -130.4 gives a shift of -130 and leaves -0.4.
        const int shift = static_cast<int>(times[0]);
        for (float& t : times)
            t -= static_cast<float>(shift);
        const int* spectrum_size = sgm_member_int(s->config, SGM_CFG_SPECTRUM_SIZE);
        const float* nyquist = sgm_member_float(s->config, SGM_CFG_NYQUIST);
        const float* scale = sgm_member_float(s->config, SGM_CFG_HIGHPASS_SCALE);
        const float smallest = spectrum_size != nullptr ? static_cast<float>(*spectrum_size) : 0.0f;
        // Rounds up to a power of two that holds the configured size and two pulse spacings: with
        // 1024 configured, a spacing of 300 gives exponent 10 and one of 700 gives 11.
        const double exponent = std::ceil(std::log2(std::max(smallest, 2.0f * grid)));
        const int pre = static_cast<int>(std::min(2.0f * static_cast<float>(l), grid));
        // Buffer positions are those counted from the frame centre less one hop, hence the final -
        // l; sample pre of the block then falls on the first pulse.
        const int lag = shift - pre - l;
        // A pulse block that the pulse buffer cannot hold (f0 of a few hertz) is not rendered.
        const bool fits = exponent < 30.0 && (1 << static_cast<int>(exponent)) < s->ring_size &&
                          lag >= -s->ring_size && lag + (1 << static_cast<int>(exponent)) <= s->ring_size;
        if (fits && nyquist != nullptr && scale != nullptr) {
            const int nfft = 1 << static_cast<int>(exponent);
            float* y = sgm_synth_pulse_train(frame, params.data(), times.data(), count, pre, nfft, *nyquist, *scale,
                                             s->fs, &s->level_segments);
            sgm_dualbuffer_addchunk(s->pulse_buf, lag, nfft, y);
            std::free(y);
        }
    }
    // Updated even when nothing was rendered, so a later switch into pulse mode has a current
    // starting point.
    s->next_pulse = target;

    bool needed = s->pulse_mode == 0;
    if (const auto* shape = static_cast<const sgm_pulse_callback*>(sgm_member_table_get(frame, SGM_FRM_PULSE_CALLBACK)))
        needed = (needed || shape->cutoff > 0.0f) && shape->gain != 0.0f;
    // The hop that entered pulse mode has already rendered its harmonics, and harmonics_request
    // keeps them from being added twice. A gain of 0 suppresses this call in either mode.
    if (needed && harmonics_request) {
        ensure_harmonics(s, frame);
        sgm_synth_render_harmonics(s, frame, true);
    }

    const int length = 2 * l;
    // Adds at most one windowed chunk of two hops per call; in the hop that leaves pulse mode the
    // flush below takes its place.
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
                // Lines the window's second half up with the end of the chunk. When size is under
                // two hops, both halves act on the samples they share.
                if (k >= size - l)
                    s->env_chunk[k] *= s->window[l + k - (size - l)];
            }
            sgm_ringbuffer_addchunk(s->voiced_acc, s->pulse_lag, size, s->env_chunk);
        }
    }
}
