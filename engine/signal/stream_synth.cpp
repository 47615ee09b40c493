// Streaming synthesizer: creation, reset, the hop grid, latency and the output hand-over.
#include "engine/signal/stream_synth.h"

#include "engine/signal/band_filters.h"
#include "engine/signal/errors.h"
#include "engine/signal/fast_math.h"
#include "engine/signal/fast_math_avx.h"
#include "engine/signal/harmonics.h"
#include "engine/signal/interpolation.h"
#include "engine/signal/layers.h"
#include "engine/signal/stream_synth_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {
// The result of next_timing, kept apart from the synthesizer so that a hop's output size can be
// checked before any state changes.
struct hop_timing {
    int hop_len;
    float carry;
    int next_hop_len;
};

// The hop grid one hop ahead: the carry subtracts the previous hop's length, one step late.
hop_timing next_timing(const sgm_stream_synth* s)
{
    // With a hop of 220.4 samples, carry 0 and a previous hop of 220, hop_len is 220, the carry
    // becomes 0.4 samples and next_hop_len 220; one hop later they are 220, 0.8 and 221.
    // next_hop_len is the same sum the following call makes for hop_len, so the two agree as long
    // as the carry is left alone.
    const float t = s->carry + s->hop;
    hop_timing h;
    h.hop_len = static_cast<int>(std::floor(t * s->fs));
    h.carry = t - static_cast<float>(s->hop_len) / s->fs;
    h.next_hop_len = static_cast<int>(std::floor((h.carry + s->hop) * s->fs));
    return h;
}

void create_streams(sgm_stream_synth* s, int out_capacity)
{
    s->out_voiced = sgm_create_ringbuffer(out_capacity);
    s->out_noise = sgm_create_ringbuffer(out_capacity);
    s->band_noise = sgm_create_ringbuffer(s->ring_size);
    s->noise_acc = sgm_create_ringbuffer(s->ring_size);
    s->voiced_acc = sgm_create_ringbuffer(s->ring_size);
    s->pulse_buf = sgm_create_dualbuffer(s->ring_size);
}

void delete_streams(sgm_stream_synth* s)
{
    sgm_delete_ringbuffer(s->out_voiced);
    sgm_delete_ringbuffer(s->out_noise);
    sgm_delete_ringbuffer(s->band_noise);
    sgm_delete_ringbuffer(s->noise_acc);
    sgm_delete_ringbuffer(s->voiced_acc);
    sgm_delete_dualbuffer(s->pulse_buf);
}

#if defined(__x86_64__) || defined(__i386__)
const bool g_window_avx2 = dsp_processor_has_avx2();

DSP_AVX2 int fill_window_avx2(float* window, int n, float step)
{
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 index =
            _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
        const __m256 c = dsp_fast_cos8(_mm256_mul_ps(index, _mm256_set1_ps(step)));
        _mm256_storeu_ps(window + i, _mm256_sub_ps(_mm256_set1_ps(0.5f), _mm256_mul_ps(_mm256_set1_ps(0.5f), c)));
    }
    return i;
}
#endif

// The Hann window of n samples.
void fill_window(float* window, int n)
{
    // Dividing by n - 1 brings both ends to zero, so n must be at least 2; n = 5 gives about 0,
    // 0.5, 1, 0.5, 0.
    const float step = 6.2831855f / static_cast<float>(n - 1);
    int i = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (g_window_avx2)
        i = fill_window_avx2(window, n, step);
#endif
    for (; i < n; ++i)
        window[i] = 0.5f - 0.5f * dsp_fast_cos(static_cast<float>(i) * step);
}

// Puts the hop grid back to its start; the voiced read lag follows the first hop length.
void restart_timing(sgm_stream_synth* s)
{
    // One sample stands in for the previous hop. sgm_synth_hop_start sets the first real hop_len,
    // so it must run before voiced_lag is derived, and the carry it leaves is dropped.
    s->hop_len = 1;
    sgm_synth_hop_start(s);
    s->carry = 0.0f;
    // This is half a block before the previous frame's centre, the same moment that -block_size
    // marks in noise_acc, so the voiced and noise parts leave in step. With block_size 1024 and
    // hop_len 220 it is -952.
    s->voiced_lag = -(s->block_size / 2) - 2 * s->hop_len;
}

void fill_band_templates(sgm_stream_synth* s, const float* edges)
{
    const float nyquist = s->fs / 2.0f;
    sgm_random_source source = sgm_seeded_random_source(s->options.noise_seed);
    for (int i = 0; i < s->band_count; ++i) {
        // The outer limits are implied, so three bands need two edges: 2000 and 4000 at 44100 Hz
        // give 0 to 2000, 2000 to 4000 and 4000 to 22050.
        const float lower = i == 0 ? 0.0f : edges[i - 1];
        const float upper = i == s->band_count - 1 ? nyquist : edges[i];
        // Bands from half the sample rate upward keep their zeroed templates and stay silent. The
        // loop ends at the first such band, so the edges must rise.
        if (lower >= nyquist)
            break;
        float* noise = sgm_band_noise(s->rate, lower / s->fs, upper / s->fs, &source);
        float* t = s->band_templates[i];
        std::memcpy(t, noise, sizeof(float) * static_cast<size_t>(s->rate));
        // The template loops: its start is cross-faded with its end at constant power.
        for (int k = 0; k < 32 && k < s->rate; ++k) {
            const double m = k / 32.0;
            t[k] = static_cast<float>(((1.0 - m) * noise[k] + m * noise[s->rate - 32 + k]) /
                                      std::sqrt((m - 1.0) * 2.0 * m + 1.0));
        }
        std::free(noise);
    }
}

// Renders a ring's length of noise in five parts from a small constant power, so that band_noise
// already holds quiet noise when the first frame measures its spectrum.
void prefill_band_noise(sgm_stream_synth* s)
{
    if (s->ring_size < 2 || s->band_count <= 0)
        return;
    for (int i = 0; i < s->band_count; ++i) {
        for (int k = 0; k < s->ring_size - 1; ++k)
            s->env_chunk[k] = 1e-5f;
        sgm_ringbuffer_appendchunk(s->band_env[i], s->ring_size - 1, s->env_chunk);
    }
    for (int r = 0; r < 5; ++r)
        sgm_synth_render_band_noise(s, s->ring_size / 5);
}

// Holds the output lock for one scope in threaded mode and does nothing otherwise. The flag is
// read at both ends, so it must not change while a guard lives.
class output_lock {
public:
    explicit output_lock(sgm_stream_synth* s) : m_synth(s)
    {
        if (m_synth->threaded)
            pthread_mutex_lock(&m_synth->lock);
    }
    ~output_lock()
    {
        if (m_synth->threaded)
            pthread_mutex_unlock(&m_synth->lock);
    }
    output_lock(const output_lock&) = delete;
    output_lock& operator=(const output_lock&) = delete;

private:
    sgm_stream_synth* m_synth;
};

// Up to n samples of both streams under one lock, handed to store(i, voiced, noise); the count.
template <class Store>
int read_samples(sgm_stream_synth* s, int n, Store store)
{
    int count = 0;
    {
        output_lock guard(s);
        count = std::clamp(n, 0, s->pending);
        for (int i = 0; i < count; ++i) {
            // The oldest unread sample lies at -pending: with 300 pending, a read of 100 covers
            // lags -300 to -201 and leaves 200.
            const int lag = i - s->pending;
            store(i, sgm_ringbuffer_read(s->out_voiced, lag), sgm_ringbuffer_read(s->out_noise, lag));
        }
        s->pending -= count;
    }
    if (s->threaded && count > 0)
        pthread_cond_broadcast(&s->room);
    return count;
}

// Copies one finished hop out of the accumulators before taking the lock, since they belong to the
// producer; the lock covers the output rings and pending. Both reads move back by extra_delay,
// which keeps the two parts aligned.
void hand_over_output(sgm_stream_synth* s)
{
    const int size = s->next_hop_len;
    sgm_ringbuffer_readchunk(s->noise_acc, -s->block_size - s->extra_delay, size, s->noise_chunk);
    sgm_ringbuffer_readchunk(s->voiced_acc, s->voiced_lag - s->extra_delay, size, s->env_chunk);
    if (s->threaded) {
        pthread_mutex_lock(&s->lock);
        // The test repeats after each wake-up because a reader may have freed too little. With
        // capacity 1024 and size 220 the producer waits while more than 804 samples are pending. A
        // size above the capacity would wait forever, so sgm_stream_synth_process refuses it
        // beforehand.
        while (s->pending > s->out_voiced->capacity - size)
            pthread_cond_wait(&s->room, &s->lock);
    }
    sgm_ringbuffer_appendchunk(s->out_voiced, size, s->env_chunk);
    sgm_ringbuffer_appendchunk(s->out_noise, size, s->noise_chunk);
    s->pending += size;
    if (s->threaded) {
        pthread_cond_broadcast(&s->room);
        pthread_mutex_unlock(&s->lock);
    }
}

// Largest extra delay whose output reads stay inside the accumulators.
int max_extra_delay(const sgm_stream_synth* s)
{
    // With ring_size 8820, block_size 1024 and voiced_lag -952 the limit is 7795, which puts the
    // noise read at lag -8819.
    return std::min(s->ring_size - s->block_size, s->ring_size + s->voiced_lag) - 1;
}
} // namespace

// Opens a hop: moves the timing on, fits the window to the new length and appends the blank
// samples onto which the render steps add, so it must come before them. band_noise is left out
// because sgm_synth_render_band_noise appends to it.
void sgm_synth_hop_start(sgm_stream_synth* s)
{
    const int old_hop_len = s->hop_len;
    // next_timing takes s->hop_len as the previous hop, so it must run before hop_len is
    // overwritten.
    const hop_timing next = next_timing(s);
    s->hop_len = next.hop_len;
    s->carry = next.carry;
    s->next_pulse -= static_cast<float>(old_hop_len);
    if (s->pulse_mode && s->pulse_lag > s->voiced_lag + s->hop_len)
        s->pulse_lag -= old_hop_len;

    const int n = 2 * s->hop_len;
    // The buffers grow and do not shrink. Their old contents can go, since the window is refilled
    // for each hop anyway, its length varying with the grid.
    if (n > s->window_capacity) {
        for (float* p : {s->window, s->harmonic_out, s->harmonic_work})
            std::free(p);
        s->window = sgm_zeroed_floats(n);
        s->harmonic_out = sgm_zeroed_floats(std::max(n, 2));
        s->harmonic_work = sgm_zeroed_floats(sgm_synth_harmonics_work_size(n));
        s->window_capacity = n;
    }
    fill_window(s->window, n);
    s->next_hop_len = next.next_hop_len;

    for (int i = 0; i < s->band_count; ++i)
        sgm_ringbuffer_appendblank(s->band_env[i], s->hop_len);
    sgm_ringbuffer_appendblank(s->voiced_acc, s->hop_len);
    sgm_ringbuffer_appendblank(s->noise_acc, s->hop_len);
    sgm_dualbuffer_advance(s->pulse_buf, s->hop_len);
}

namespace {

int ring_samples(float fs)
{
    return static_cast<int>(fs * 0.2);
}

// The power of two that holds 2.2 hops and a margin.
int block_samples(float fs, float period)
{
    // At 44100 Hz and 0.005 s this is 220.5 * 2.2 + 32 = 517.1, hence 1024. The margin leaves room
    // beside the two-hop window for the ramps that sgm_synth_shape_noise puts on the block's ends.
    return 1 << static_cast<int>(std::ceil(std::log2(fs * static_cast<double>(period) * 2.2 + 32.0)));
}

} // namespace

bool sgm_stream_synth_supports(double sample_rate, double frame_period)
{
    // The bounds keep the block's exponent small before it is computed.
    if (!(sample_rate >= 1.0 && sample_rate <= 1e6) || !(frame_period * sample_rate >= 1.0) || !(frame_period < 1.0))
        return false;
    const auto fs = static_cast<float>(sample_rate);
    // At 44100 Hz the rings hold 8820 samples: a period of 0.04 s needs blocks of 4096 and fits,
    // while 0.05 s needs 8192 and is refused.
    return ring_samples(fs) > 2 * block_samples(fs, static_cast<float>(frame_period));
}

sgm_stream_synth* sgm_create_stream_synth(const sgm_synth_options* options, const sgm_member_table* config,
                                          int out_capacity)
{
    const int* channels = sgm_member_int(config, SGM_CFG_CHANNEL_COUNT);
    const float* period = sgm_member_float(config, SGM_CFG_FRAME_PERIOD);
    const float* edges = sgm_member_float_array(config, SGM_CFG_CHANNEL_EDGES);
    if (channels == nullptr || period == nullptr || edges == nullptr)
        return nullptr;
    // The argument checks come before the first allocation, so a null return or one of these
    // throws leaves nothing to free.
    if (out_capacity <= 0)
        throw sgm_error("sgm_create_stream_synth: precondition failed: capacity > 0");
    const float fs = options->sample_rate;
    if (!sgm_stream_synth_supports(fs, *period))
        throw sgm_error("sgm_create_stream_synth: the frame period does not suit the sample rate");
    const int ring_size = ring_samples(fs);
    const int block_size = block_samples(fs, *period);
    if (sgm_float_array_length(edges) < *channels - 1)
        throw sgm_error("sgm_create_stream_synth: fewer channel edges than channels - 1");

    // The zeroed memory matters: with window_capacity 0 and null buffers, the first
    // sgm_synth_hop_start allocates the window.
    auto* s = static_cast<sgm_stream_synth*>(sgm_calloc(1, sizeof(sgm_stream_synth)));
    s->source_harmonics = new sgm_harmonic_layer_scratch;
    s->pending = 0;
    s->band_count = std::max(*channels, 0);
    s->rate = static_cast<int>(fs);
    s->ring_size = ring_size;
    s->extra_delay = 0;
    s->config = sgm_copy_member_table(config);
    s->options = *options;
    s->fs = fs;
    s->hop = *period;
    s->carry = 0.0f;
    s->next_pulse = 0.0f;
    s->block_size = block_size;
    s->pulse_lag = 0;
    s->pulse_mode = 0;
    s->saved_noise = nullptr;
    s->saved_insert = nullptr;
    s->inserts = sgm_create_member_table(1);

    create_streams(s, out_capacity);
    s->band_templates = static_cast<float**>(sgm_calloc(static_cast<size_t>(s->band_count) + 1, sizeof(float*)));
    s->band_env =
        static_cast<sgm_ringbuffer**>(sgm_calloc(static_cast<size_t>(s->band_count) + 1, sizeof(sgm_ringbuffer*)));
    for (int i = 0; i < s->band_count; ++i) {
        s->band_templates[i] = sgm_zeroed_floats(s->rate);
        s->band_env[i] = sgm_create_ringbuffer(ring_size);
    }

    const int c = block_size;
    s->power = sgm_zeroed_floats(c / 2 + 1);
    s->noise_gain = static_cast<double*>(sgm_calloc(static_cast<size_t>(c / 2), sizeof(double)));
    s->fft_area = sgm_zeroed_floats(4 * c);
    s->noise_chunk = sgm_zeroed_floats(ring_size);
    s->env_chunk = sgm_zeroed_floats(ring_size);
    s->phases = sgm_zeroed_floats(c);
    s->amplitudes = sgm_zeroed_floats(c);
    const int* envelope_size = sgm_member_int(config, SGM_CFG_ENVELOPE_SIZE);
    const float* nyquist = sgm_member_float(config, SGM_CFG_NYQUIST);
    const int points = envelope_size != nullptr ? std::max(*envelope_size, 0) : 0;
    s->noise_axis = sgm_zeroed_floats(points);
    // The points spread evenly from 0 to the configured limit: 5 points up to 20000 lie 5000
    // apart. The divisor is held at 1 or more for the case of a single point.
    for (int i = 0; i < points && nyquist != nullptr; ++i)
        s->noise_axis[i] = static_cast<float>(i) * *nyquist / static_cast<float>(std::max(points - 1, 1));
    s->noise_grid = sgm_zeroed_floats(c / 2);
    for (int k = 0; k < c / 2; ++k)
        s->noise_grid[k] = static_cast<float>(k) * (fs / 2.0f) / static_cast<float>(c / 2);
    s->noise_segments = static_cast<int*>(sgm_calloc(static_cast<size_t>(c / 2), sizeof(int)));
    s->noise_segment_points = 0;
    s->noise_target = sgm_zeroed_floats(c / 2);
    s->smoothed_power = sgm_zeroed_floats(c / 2 + 1);
    s->smoothing_work = sgm_zeroed_floats(dsp_moving_average_work_size(c / 2 + 1, noise_smoothing_width));
    pthread_mutex_init(&s->lock, nullptr);
    pthread_cond_init(&s->room, nullptr);
    // In this default mode process blocks while the output is full, so a caller that reads and
    // renders on one thread has to switch it off.
    s->threaded = 1;

    // The order counts: prefill_band_noise plays the templates and reads the envelopes at an
    // offset of hop_len, so timing and templates come first.
    restart_timing(s);
    fill_band_templates(s, edges);
    prefill_band_noise(s);
    return s;
}

void sgm_delete_stream_synth(sgm_stream_synth* s)
{
    if (s == nullptr)
        return;
    delete_streams(s);
    for (int i = 0; i < s->band_count; ++i) {
        std::free(s->band_templates[i]);
        sgm_delete_ringbuffer(s->band_env[i]);
    }
    std::free(s->band_templates);
    std::free(s->band_env);
    std::free(s->noise_gain);
    std::free(s->noise_segments);
    std::free(s->level_segments.segment);
    for (float* p : {s->power, s->fft_area, s->noise_chunk, s->env_chunk, s->phases, s->amplitudes, s->noise_axis,
                     s->noise_grid, s->noise_target, s->window, s->harmonic_out, s->harmonic_work, s->smoothed_power,
                     s->smoothing_work})
        std::free(p);
    delete s->source_harmonics;
    sgm_delete_member_table(s->inserts);
    sgm_delete_member_table(s->config);
    sgm_delete_noise(s->saved_noise);
    sgm_delete_waveform(s->saved_insert);
    pthread_mutex_destroy(&s->lock);
    pthread_cond_destroy(&s->room);
    std::free(s);
}

void sgm_stream_synth_process(sgm_stream_synth* s, sgm_member_table* frame)
{
    // Worked out ahead of sgm_synth_hop_start, so that a throw here leaves the synthesizer
    // unchanged and the same hop can be tried again.
    const int size = next_timing(s).next_hop_len;
    if (size > s->out_voiced->capacity)
        throw sgm_error("sgm_stream_synth_process: the output capacity is smaller than one hop");
    if (!s->threaded && s->pending + size > s->out_voiced->capacity)
        throw sgm_error("sgm_stream_synth_process: the output is full; read before rendering the next hop");

    sgm_synth_hop_start(s);
    if (sgm_member_table_get(frame, SGM_FRM_NOISE) != nullptr)
        sgm_synth_render_band_envelopes(s, frame);
    // A voiced frame that carries its voiced part as a source layer sings through the harmonics
    // derived from it, as in batch synthesis; without them it would be silent. They are lent to
    // the frame for this hop only.
    bool lent = false;
    if (s->options.pulse_synthesis == 0) {
        const float* f0 = sgm_member_float(frame, SGM_FRM_F0);
        if (f0 != nullptr && *f0 > 0.0f && sgm_member_table_get(frame, SGM_FRM_HARMONICS) == nullptr
            && sgm_frame_harmonic_layer(frame, s->config, *s->source_harmonics)) {
            sgm_member_table_attach(frame, SGM_FRM_HARMONICS, &s->source_harmonics->record, nullptr, nullptr);
            lent = true;
        }
        sgm_synth_render_harmonics(s, frame, false);
    } else
        sgm_synth_pulse_step(s, frame);
    // The order from here is fixed: band noise uses the envelopes just added, shaping measures
    // that noise, inserts are mixed over the shaped result, and the hand-over reads it.
    // sgm_synth_save_frame comes last because shaping and inserts must still see the previous
    // frame.
    sgm_synth_render_band_noise(s, s->hop_len);
    sgm_synth_shape_noise(s);
    sgm_synth_start_insert(s);
    sgm_synth_mix_inserts(s);
    hand_over_output(s);
    sgm_synth_save_frame(s, frame);
    // The record is the synthesizer's own scratch, reused for later frames, so the caller's frame
    // must not keep pointing to it.
    if (lent)
        sgm_member_table_remove(frame, SGM_FRM_HARMONICS);
}

int sgm_stream_synth_read(sgm_stream_synth* s, float* x)
{
    return sgm_stream_synth_read_many(s, x, 1);
}

int sgm_stream_synth_read_split(sgm_stream_synth* s, float* voiced, float* noise)
{
    return sgm_stream_synth_read_split_many(s, voiced, noise, 1);
}

int sgm_stream_synth_read_many(sgm_stream_synth* s, float* x, int n)
{
    return read_samples(s, n, [x](int i, float voiced, float noise) { x[i] = voiced + noise; });
}

int sgm_stream_synth_read_split_many(sgm_stream_synth* s, float* voiced, float* noise, int n)
{
    return read_samples(s, n, [voiced, noise](int i, float v, float u) {
        voiced[i] = v;
        noise[i] = u;
    });
}

int sgm_stream_synth_available(sgm_stream_synth* s)
{
    output_lock guard(s);
    return s->pending;
}

// Call this while no read or process call is running: the lock is taken and released according to
// the flag, and a change in between would leave the two unmatched.
void sgm_stream_synth_set_threaded(sgm_stream_synth* s, int flag)
{
    s->threaded = flag;
}

int sgm_stream_synth_latency(const sgm_stream_synth* s)
{
    // With no extra delay, voiced_lag -952 and hop_len 220 this is 732 samples. voiced_lag stays
    // fixed while hop_len varies, so the figure can differ slightly from hop to hop.
    return s->extra_delay - s->voiced_lag - s->hop_len;
}

int sgm_stream_synth_set_latency(sgm_stream_synth* s, int target)
{
    // The extra delay is whatever the target asks beyond the built-in latency. With voiced_lag
    // -952 and hop_len 220, a target of 1000 needs 268, while 500 gives -232, is held at 0 and
    // returns 732; callers should use the returned value.
    const int c = target + s->voiced_lag + s->hop_len;
    s->extra_delay = std::clamp(c, 0, max_extra_delay(s));
    return sgm_stream_synth_latency(s);
}

void sgm_stream_synth_reset(sgm_stream_synth* s)
{
    // Taken before delete_streams frees the ring that holds it; the new output rings get the same
    // capacity.
    const int capacity = s->out_voiced->capacity;
    s->pending = 0;
    sgm_delete_member_table(s->inserts);
    s->inserts = sgm_create_member_table(1);
    delete_streams(s);
    create_streams(s, capacity);
    // A new stream starts without the previous stream's noise model and insert.
    sgm_delete_noise(s->saved_noise);
    s->saved_noise = nullptr;
    sgm_delete_waveform(s->saved_insert);
    s->saved_insert = nullptr;
    s->pulse_lag = 0;
    s->pulse_mode = 0;
    restart_timing(s);
    // Cleared after restart_timing, because sgm_synth_hop_start subtracts the previous hop from
    // next_pulse.
    s->next_pulse = 0.0f;
    s->noise_pos = 0;
}
