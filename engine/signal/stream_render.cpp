// Streaming synthesizer: harmonic and band-noise rendering, noise shaping and waveform inserts.
#include "engine/signal/envelope.h"
#include "engine/signal/fast_math.h"
#include "engine/signal/fast_math_avx.h"
#include "engine/signal/filters.h"
#include "engine/signal/harmonics.h"
#include "engine/signal/interpolation.h"
#include "engine/signal/real_fft.h"
#include "engine/signal/stream_synth_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
// Weight of an insert's sample with 64-sample fades at both ends.
float insert_weight(const sgm_waveform* w, int q, int fade_in_index)
{
    // The tail is tested first, so an insert of 63 samples or fewer gets the falling ramp alone.
    // With count 1000 the weight falls from 63/64 of the blend at q = 937 to 1/64 at q = 999.
    if (q >= w->count - 63)
        return w->blend * static_cast<float>(w->count - q) / 64.0f;
    if (fade_in_index <= 63)
        return w->blend * static_cast<float>(fade_in_index) / 64.0f;
    return w->blend;
}

const sgm_pulse_callback* pulse_callback_of(const sgm_member_table* frame)
{
    return static_cast<const sgm_pulse_callback*>(sgm_member_table_get(frame, SGM_FRM_PULSE_CALLBACK));
}

#if defined(__x86_64__) || defined(__i386__)
const bool g_render_avx2 = dsp_processor_has_avx2();

// Handles whole groups of eight and returns how many samples it did, so that add_modulated goes on
// from there: n = 21 returns 16 and leaves 5 to the scalar loop.
DSP_AVX2 int add_modulated_avx2(const float* noise, const float* power, int n, float* acc)
{
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256 amplitude = _mm256_sqrt_ps(_mm256_loadu_ps(power + k));
        const __m256 term = _mm256_mul_ps(_mm256_loadu_ps(noise + k), amplitude);
        _mm256_storeu_ps(acc + k, _mm256_add_ps(_mm256_loadu_ps(acc + k), term));
    }
    return k;
}

DSP_AVX2 int window_envelope_avx2(float* e, float level, const float* window, int n)
{
    int j = 0;
    for (; j + 4 <= n; j += 4) {
        const __m256d raised = _mm256_cvtps_pd(_mm_add_ps(_mm_loadu_ps(e + j), _mm_set1_ps(level)));
        // max(floor, v) keeps v where v is NaN, as std::max(v, floor) does.
        const __m256d floored = _mm256_max_pd(_mm256_set1_pd(1e-8), raised);
        _mm_storeu_ps(e + j, _mm256_cvtpd_ps(_mm256_mul_pd(floored, _mm256_cvtps_pd(_mm_loadu_ps(window + j)))));
    }
    return j;
}

DSP_AVX2 int reshape_noise_avx2(const double* target_gain, const float* power, double rate, int n, float* re,
                                float* im)
{
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m256d level = _mm256_sqrt_pd(_mm256_add_pd(
            _mm256_div_pd(_mm256_mul_pd(_mm256_set1_pd(44100.0), _mm256_cvtps_pd(_mm_loadu_ps(power + k))),
                          _mm256_set1_pd(rate)),
            _mm256_set1_pd(1e-8)));
        const __m256d g = _mm256_div_pd(_mm256_loadu_pd(target_gain + k), level);
        _mm_storeu_ps(re + k, _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(re + k)), g)));
        _mm_storeu_ps(im + k, _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(im + k)), g)));
    }
    return k;
}
#endif

// e[j] = max(e[j] + level, 1e-8) * window[j], worked in double precision, for j < n.
void window_envelope(float* e, float level, const float* window, int n)
{
    int j = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (g_render_avx2)
        j = window_envelope_avx2(e, level, window, n);
#endif
    for (; j < n; ++j)
        e[j] = static_cast<float>(std::max(static_cast<double>(e[j] + level), 1e-8) * window[j]);
}

// Scales bins 0 .. n - 1 of re and im from the measured power (at the sample rate) to the target gain.
void reshape_noise(const double* target_gain, const float* power, double rate, int n, float* re, float* im)
{
    int k = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (g_render_avx2)
        k = reshape_noise_avx2(target_gain, power, rate, n, re, im);
#endif
    for (; k < n; ++k) {
        // The 1e-8 under the root keeps the division finite for a bin without power: the level is
        // then 1e-4 and the gain 10000 times the target.
        const double g = target_gain[k] / std::sqrt(44100.0 * power[k] / rate + 1e-8);
        re[k] = static_cast<float>(re[k] * g);
        im[k] = static_cast<float>(im[k] * g);
    }
}

// acc[k] += noise[k] * sqrt(power[k]) for k < n.
void add_modulated(const float* noise, const float* power, int n, float* acc)
{
    int k = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (g_render_avx2)
        k = add_modulated_avx2(noise, power, n, acc);
#endif
    for (; k < n; ++k)
        acc[k] += noise[k] * std::sqrt(power[k]);
}
} // namespace

// The frame must carry a noise model, which sgm_stream_synth_process checks before the call. Each
// band's power envelope is windowed over two hops and added onto the newest end of band_env, where
// sgm_synth_hop_start has appended blank samples. Bands beyond the frame's channels get nothing
// added and run out into those blanks.
void sgm_synth_render_band_envelopes(sgm_stream_synth* s, const sgm_member_table* frame)
{
    const auto* noise = static_cast<const sgm_noise*>(sgm_member_table_get(frame, SGM_FRM_NOISE));
    const float* f0_member = sgm_member_float(frame, SGM_FRM_F0);
    const float f0 = f0_member != nullptr ? *f0_member : 0.0f;
    const int length = 2 * s->hop_len;
    const int channels = std::min(s->band_count, noise->channel_count);
    for (int i = 0; i < channels; ++i) {
        const sgm_harmonics* model = noise->modulation[i];
        const int count = f0 > 0.0f ? model->count : 0;
        float* e = s->harmonic_out;
        sgm_synth_harmonics_into(&s->options, model->amplitudes, model->phases, count, length, f0 / s->fs, e,
                                 s->harmonic_work);
        // The floor is applied before the window so that a modulation sum below zero does not
        // reach the square root in add_modulated.
        window_envelope(e, noise->level[i], s->window, length);
        sgm_ringbuffer_addchunk(s->band_env[i], -length, length, e);
    }
}

void sgm_synth_render_harmonics(sgm_stream_synth* s, const sgm_member_table* frame, bool shaped)
{
    const float* f0_member = sgm_member_float(frame, SGM_FRM_F0);
    const auto* h = static_cast<const sgm_harmonics*>(sgm_member_table_get(frame, SGM_FRM_HARMONICS));
    if (f0_member == nullptr || h == nullptr || *f0_member <= 0.0f)
        return;
    const float f0 = *f0_member;
    const int n = std::min(h->count, s->block_size);
    // Hops are whole samples and the carry is the remainder in seconds, turned here into a phase
    // that each harmonic takes times its number. At 200 Hz a carry of 0.00001 s gives p = 0.0126
    // rad, and 0.0377 for the third harmonic.
    const float p = static_cast<float>(static_cast<double>(s->carry) * 2.0 * M_PI * f0);
    for (int k = 0; k < n; ++k)
        s->phases[k] = h->phases[k] - static_cast<float>(k + 1) * p;
    const sgm_pulse_callback* shape = shaped ? pulse_callback_of(frame) : nullptr;
    for (int k = 0; k < n; ++k) {
        float a = h->amplitudes[k];
        if (shape != nullptr) {
            // The gain is 1 - (frequency / cutoff) ^ (0.1661 * slope), which reaches zero at the
            // cutoff. With slope 6 the exponent is about 1, so a harmonic at half the cutoff keeps
            // about half its amplitude.
            const float frequency = static_cast<float>(k + 1) * f0;
            const float g = frequency > shape->cutoff
                                ? 0.0f
                                : 1.0f - dsp_fast_exp(0.1661f * shape->slope * dsp_fast_log(frequency / shape->cutoff));
            a = a * shape->gain * g;
        }
        s->amplitudes[k] = a;
    }
    const int length = 2 * s->hop_len;
    float* y = s->harmonic_out;
    sgm_synth_harmonics_into(&s->options, s->amplitudes, s->phases, n, length, f0 / s->fs, y, s->harmonic_work);
    for (int j = 0; j < length; ++j)
        y[j] *= s->window[j];
    sgm_ringbuffer_addchunk(s->voiced_acc, -length, length, y);
}

// Sums the looping noise templates, each scaled by the square root of its band's power envelope,
// and appends the result to band_noise. noise_chunk and env_chunk are scratch here, so size must
// not exceed ring_size.
void sgm_synth_render_band_noise(sgm_stream_synth* s, int size)
{
    float* acc = s->noise_chunk;
    std::fill(acc, acc + size, 0.0f);
    for (int i = 0; i < s->band_count; ++i) {
        // With size equal to hop_len this reads the hop before the newest one, where the windows
        // of two successive frames have both been added. The newest hop still waits for the next
        // frame.
        sgm_ringbuffer_readchunk(s->band_env[i], -s->hop_len - size, size, s->env_chunk);
        // The looping template in runs up to its end.
        for (int k = 0; k < size;) {
            // At rate 44100 and noise_pos 44000, a chunk of 256 takes 100 samples from the
            // template's end and 156 from its start; noise_pos then becomes 156.
            const int position = (s->noise_pos + k) % s->rate;
            const int run = std::min(size - k, s->rate - position);
            add_modulated(s->band_templates[i] + position, s->env_chunk + k, run, acc + k);
            k += run;
        }
    }
    sgm_ringbuffer_appendchunk(s->band_noise, size, acc);
    s->noise_pos = (s->noise_pos + size) % s->rate;
}

// Gives the last two hops of band noise the spectral envelope of the previous frame's model. That
// frame fits because band_noise runs one hop behind the envelopes, so its centre lies in the
// middle of this window. Without a model, or with a negligible envelope, noise_acc just keeps its
// blank hop.
void sgm_synth_shape_noise(sgm_stream_synth* s)
{
    const sgm_noise* noise = s->saved_noise;
    if (noise == nullptr)
        return;
    const int* configured = sgm_member_int(s->config, SGM_CFG_ENVELOPE_SIZE);
    const int points = std::min(configured != nullptr ? *configured : 0, noise->envelope_size);
    // The envelope is in decibels, as the exponential below shows, so a peak under -100 means
    // gains below 0.00001 and the transforms are skipped.
    if (points < 1 || *std::max_element(noise->envelope, noise->envelope + points) < -100.0f)
        return;

    const int c = s->block_size;
    const int l = s->hop_len;
    float energy = 0.0f;
    for (int j = 0; j < 2 * l; ++j)
        energy += s->window[j] * s->window[j];
    float* re = s->fft_area;
    float* im = s->fft_area + c;
    float* work = s->fft_area + 2 * c;
    std::fill(s->fft_area, s->fft_area + 4 * c, 0.0f);
    // The noise goes in the middle of the zeroed block: with c = 1024 and l = 220 it fills samples
    // 292 to 731.
    sgm_ringbuffer_readchunk(s->band_noise, -2 * l, 2 * l, re + c / 2 - l);
    for (int j = 0; j < 2 * l; ++j)
        re[c / 2 - l + j] *= s->window[j];
    dsp_rfft_forward(re, c, re, im, work);
    sgm_power_spectrum(re, im, c, s->power, energy);
    float* smoothed = s->smoothed_power;
    // Averaging neighbouring bins keeps a random dip in one bin of the noise from becoming a large
    // gain there.
    dsp_moving_average_into(s->power, c / 2 + 1, noise_smoothing_width, smoothed, s->smoothing_work);
    // The target level on the grid; the grid's segments stay while the envelope keeps its size.
    if (points != s->noise_segment_points) {
        dsp_interp_segments(s->noise_axis, points, s->noise_grid, c / 2, s->noise_segments);
        s->noise_segment_points = points;
    }
    dsp_interp_at_segments(s->noise_axis, noise->envelope, points, s->noise_grid, c / 2, s->noise_segments,
                           s->noise_target);
    // Bin by bin the measured band-noise level becomes the target level; phases are kept.
    for (int k = 0; k < c / 2; ++k)
        s->noise_gain[k] = std::exp(s->noise_target[k] * 0.115129255);
    reshape_noise(s->noise_gain, smoothed, s->fs, c / 2, re, im);
    // The grid stops at bin c / 2 - 1, so the top bin has no target and takes its neighbour's
    // value.
    re[c / 2] = re[c / 2 - 1];
    im[c / 2] = im[c / 2 - 1];
    // Hermitian: the real inverse transform gives the real part of the complex one.
    dsp_rfft_inverse(re, im, c, re, work);
    // Changing the spectrum spreads the noise beyond its window towards the ends of the block.
    // These 16-sample ramps bring both ends to zero, so the overlap-add has no steps.
    for (int k = 0; k < 16; ++k) {
        re[k] *= static_cast<float>(k) / 16.0f;
        re[c - 1 - k] *= static_cast<float>(k) / 16.0f;
    }
    sgm_ringbuffer_addchunk(s->noise_acc, -c, c, re);
}

void sgm_synth_start_insert(sgm_stream_synth* s)
{
    const sgm_waveform* saved = s->saved_insert;
    if (saved == nullptr || saved->count <= 0 || saved->sample_rate <= 0.0f)
        return;
    const int c = s->block_size;
    int m = 0;
    float* resampled = dsp_resample(saved->samples, saved->count, &m, s->fs / saved->sample_rate);
    sgm_waveform* insert = sgm_create_waveform(resampled, m, s->fs);
    std::free(resampled);
    // Shaped noise blocks are centred c / 2 samples before the end of noise_acc, so the start
    // moves by as much and is rounded up to a whole sample. A start of -0.02 s at 44100 Hz with c
    // = 1024 gives -882 + 512 = -370, so the insert began about 370 samples back.
    insert->start_time = std::ceil((static_cast<float>(c / 2) / s->fs + saved->start_time) * s->fs) / s->fs;
    insert->blend = saved->blend;

    int slot = 0;
    while (slot < s->inserts->count && sgm_member_table_get(s->inserts, slot) != nullptr)
        ++slot;
    sgm_member_table_attach_as(s->inserts, slot, insert, sgm_waveform_kind);

    // The part of the insert that lies behind the noise output point is mixed in at once.
    int behind = static_cast<int>(std::floor(-insert->start_time * s->fs));
    if (behind <= 0)
        return;
    int lag, skip;
    // The ring reaches back ring_size - 1 samples, so the oldest part of a long stretch is
    // skipped. With ring_size 8820, c = 1024 and behind 8000, skip is 205 and 7795 samples remain,
    // together still 8000.
    if (behind + c < s->ring_size) {
        lag = -c - behind;
        skip = 0;
    } else {
        skip = behind + c - s->ring_size + 1;
        lag = 1 - s->ring_size;
        behind = s->ring_size - c - 1;
    }
    float* x = s->env_chunk;
    // Of this stretch the output gets just what extra_delay still holds back; older samples have
    // been handed over already.
    sgm_ringbuffer_readchunk(s->noise_acc, lag, behind, x);
    for (int k = 0; k < behind; ++k) {
        const int j = skip + k;
        if (j >= m)
            continue;
        // The fade-in counts from the first sample mixed, not from the insert's own start, so a
        // skipped beginning does not cause a jump.
        const float w = insert_weight(insert, j, k);
        x[k] = static_cast<float>(static_cast<double>(w) * insert->samples[j] + (1.0 - w) * x[k]);
    }
    sgm_ringbuffer_writechunk(s->noise_acc, lag, behind, x);
    // This insert sample falls on the output point at -c, where sgm_synth_mix_inserts continues in
    // the same hop.
    insert->position = skip + behind;
}

// Cross-fades the active inserts into the next_hop_len samples from -c onward. These are final,
// because the next hop moves the ring on by that same number and its noise block starts right
// after them. Inserts apply in slot order, so a later one covers the result of the earlier ones by
// its weight.
void sgm_synth_mix_inserts(sgm_stream_synth* s)
{
    const int size = s->next_hop_len;
    const int c = s->block_size;
    float* x = s->env_chunk;
    sgm_ringbuffer_readchunk(s->noise_acc, -c, size, x);
    for (int slot = 0; slot < s->inserts->count; ++slot) {
        auto* w = static_cast<sgm_waveform*>(sgm_member_table_get(s->inserts, slot));
        if (w == nullptr)
            continue;
        for (int k = 0; k < size; ++k) {
            const int q = w->position + k;
            if (q < 0 || q >= w->count)
                continue;
            const float weight = insert_weight(w, q, q);
            x[k] = x[k] * (1.0f - weight) + w->samples[q] * weight;
        }
        w->position += size;
        if (w->position >= w->count)
            sgm_member_table_remove(s->inserts, slot);
    }
    sgm_ringbuffer_writechunk(s->noise_acc, -c, size, x);
}

// Runs at the end of a hop, so that the next hop shapes its noise and starts its insert from this
// frame. A frame without an insert clears the saved one, which keeps an insert from starting
// twice.
void sgm_synth_save_frame(sgm_stream_synth* s, const sgm_member_table* frame)
{
    sgm_delete_waveform(s->saved_insert);
    const auto* noise = static_cast<const sgm_noise*>(sgm_member_table_get(frame, SGM_FRM_NOISE));
    const auto* insert = static_cast<const sgm_waveform*>(sgm_member_table_get(frame, SGM_FRM_WAVEFORM));
    // The saved noise keeps its storage from frame to frame.
    if (noise == nullptr) {
        sgm_delete_noise(s->saved_noise);
        s->saved_noise = nullptr;
    } else if (s->saved_noise != nullptr) {
        sgm_assign_noise(s->saved_noise, noise);
    } else {
        s->saved_noise = sgm_copy_noise(noise);
    }
    s->saved_insert = insert != nullptr ? sgm_copy_waveform(insert) : nullptr;
    const float* offset = sgm_member_float_array(frame, SGM_FRM_NOISE_OFFSET);
    if (s->saved_noise != nullptr && offset != nullptr) {
        const int length = sgm_float_array_length(offset);
        for (int i = 0; i < s->saved_noise->envelope_size; ++i) {
            // Envelope points past the end of the offset array still get the constant. A level of
            // -40 with an offset of 3 becomes about -38.63.
            const double correction = i < length ? offset[i] : 0.0;
            s->saved_noise->envelope[i] =
                static_cast<float>(s->saved_noise->envelope[i] + correction - 1.628604302181926);
        }
    }
}
