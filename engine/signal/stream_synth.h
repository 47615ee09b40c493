#pragma once
// The real-time streaming synthesizer: one signal-model frame per hop in, one hop of audio
// (voiced and noise parts) out, at a fixed latency. One producer thread calls process; with
// the threaded mode on, one consumer thread may read concurrently (the output hand-over is
// guarded by `lock` and `room`); everything else belongs to the producer. Reset, latency
// changes and deletion must not overlap either side.
#include "engine/signal/buffer.h"
#include "engine/signal/frame.h"
#include "engine/signal/glottal.h"
#include "engine/signal/options.h"

#include <pthread.h>

// Where a synthesizer's pulse-train bins fall on its envelope axis: the same while the transform
// size and the envelope's point count stay (nfft 0 until first found).
struct sgm_pulse_level_segments {
    int* segment;
    int capacity;
    int nfft;
    int points;
};

struct sgm_harmonic_layer_scratch;

struct sgm_stream_synth {
    int pending; // samples appended to the output rings and not yet read
    int band_count;
    int rate;      // sample rate as an integer: length of each band noise template
    int ring_size; // capacity of every internal ring: 0.2 s
    int extra_delay;
    sgm_member_table* config;
    sgm_synth_options options;
    float fs;
    float hop;   // seconds
    float carry; // seconds: fractional-time accumulator of the hop grid
    float next_pulse;
    int hop_len;
    int next_hop_len; // also the size of each output chunk
    int noise_pos;
    int voiced_lag;
    float* window; // Hann window of 2 * hop_len samples
    int block_size;
    int pulse_lag;
    int pulse_mode;
    sgm_noise* saved_noise;
    sgm_waveform* saved_insert;
    sgm_member_table* inserts;
    sgm_ringbuffer* out_voiced;
    sgm_ringbuffer* out_noise;
    float** band_templates;
    sgm_ringbuffer** band_env;
    sgm_ringbuffer* band_noise;
    sgm_ringbuffer* noise_acc;
    sgm_ringbuffer* voiced_acc;
    sgm_dualbuffer* pulse_buf;
    float* power;       // block_size / 2 + 1
    double* noise_gain; // block_size / 2
    float* fft_area;    // 4 * block_size
    float* noise_chunk; // ring_size
    float* env_chunk;   // ring_size
    float* phases;      // block_size
    float* amplitudes;  // block_size
    float* noise_axis;  // envelope size points, 0 .. nyquist
    float* noise_grid;  // block_size / 2 bins from 0 up to half the sample rate
    int* noise_segments; // each grid bin's segment on the first noise_segment_points of noise_axis
    int noise_segment_points;
    float* noise_target; // block_size / 2
    float* smoothed_power; // block_size / 2 + 1
    float* smoothing_work; // dsp_moving_average_work_size(block_size / 2 + 1, 3)
    sgm_pulse_level_segments level_segments;
    int window_capacity;
    // One frame's harmonic sum (2 * hop_len samples) and its scratch: kept so that a frame
    // renders without allocating. Grown with the window.
    float* harmonic_out;
    float* harmonic_work;
    // The harmonics of a frame that carries its voiced part as a source layer, derived on
    // buffers kept from frame to frame.
    sgm_harmonic_layer_scratch* source_harmonics;
    pthread_mutex_t lock;
    pthread_cond_t room;
    int threaded;
};

// What a pulse callback sees of one glottal pulse.
struct sgm_pulse_params {
    float fa; // 1 / (ta * T0), Hz
    float rk; // (te - tp) / tp
    float rg; // 0.5 / tp
    float t0; // seconds
    float ee;
};

// Whether a synthesizer runs at the sample rate with frames of the period: a hop of at least one
// sample, and room for two synthesis blocks in its 0.2 s rings. NaN fits nothing.
bool sgm_stream_synth_supports(double sample_rate, double frame_period);

// Null when the configuration lacks the frame period, the channel count or the channel edges.
// Throws sgm_error when out_capacity is not positive or the period does not suit the sample rate.
sgm_stream_synth* sgm_create_stream_synth(const sgm_synth_options* options, const sgm_member_table* config,
                                          int out_capacity);
void sgm_delete_stream_synth(sgm_stream_synth* synth);
// Renders one hop from the frame (which may gain a derived harmonic layer). Unthreaded, throws
// sgm_error without rendering when the output has no room for the hop.
void sgm_stream_synth_process(sgm_stream_synth* synth, sgm_member_table* frame);
int sgm_stream_synth_read(sgm_stream_synth* synth, float* x);
int sgm_stream_synth_read_split(sgm_stream_synth* synth, float* voiced, float* noise);
// Up to n samples at once, as many as are ready; the count read. Block readers take the output
// lock once per block instead of once per sample.
int sgm_stream_synth_read_many(sgm_stream_synth* synth, float* x, int n);
int sgm_stream_synth_read_split_many(sgm_stream_synth* synth, float* voiced, float* noise, int n);
int sgm_stream_synth_available(sgm_stream_synth* synth);
void sgm_stream_synth_set_threaded(sgm_stream_synth* synth, int flag);
int sgm_stream_synth_latency(const sgm_stream_synth* synth);
int sgm_stream_synth_set_latency(sgm_stream_synth* synth, int target);
void sgm_stream_synth_reset(sgm_stream_synth* synth);

void sgm_lf_to_pulse_params(sgm_pulse_params* out, const dsp_lf_params* lf);
void sgm_pulse_params_to_lf(dsp_lf_params* out, const sgm_pulse_params* p);
// nfft samples holding count pulses, pulse i with parameters lf[i] at sample pre + times[i]. One
// synthesizer's calls may pass its level_segments to keep the envelope search between them.
float* sgm_synth_pulse_train(const sgm_member_table* frame, const dsp_lf_params* lf, const float* times, int count,
                             int pre, int nfft, float nyquist, float highpass_scale, float fs,
                             sgm_pulse_level_segments* level_segments = nullptr);
