#pragma once
// Signal-model frames: the member indices of configurations and frames, the composite member
// records (harmonics, noise, waveform inserts, pulse callbacks), frames, frame sequences and the
// frame-level phase and layer operations. Records belong to one thread at a time.
#include "engine/signal/member_table.h"

enum {
    SGM_CFG_FRAME_COUNT = 0,
    SGM_CFG_FRAME_PERIOD = 1,
    SGM_CFG_MAX_HARMONICS = 2,
    SGM_CFG_MODULATION_HARMONICS = 3,
    SGM_CFG_ENVELOPE_SIZE = 4,
    SGM_CFG_WARP_FREQUENCY = 5,
    SGM_CFG_NYQUIST = 6,
    SGM_CFG_CHANNEL_COUNT = 7,
    SGM_CFG_CHANNEL_EDGES = 8,
    SGM_CFG_SPECTRUM_SIZE = 10,
    SGM_CFG_HIGHPASS_SCALE = 11,
};

enum {
    SGM_FRM_F0 = 0,
    SGM_FRM_HARMONICS = 1,
    SGM_FRM_NOISE = 2,
    SGM_FRM_NOISE_OFFSET = 3,
    SGM_FRM_WAVEFORM = 4,
    SGM_FRM_PULSE_CALLBACK = 8,
    SGM_FRM_PULSE_MODE = 9,
    SGM_FRM_RD = 10,
    SGM_FRM_VT_ENVELOPE = 11,
    SGM_FRM_SOURCE_PHASE = 12,
};

struct sgm_harmonics {
    float* amplitudes;
    float* phases; // cosine phase at the centre of the rendered block
    int count;     // harmonic i sits at (i + 1) * f0
};

struct sgm_noise {
    sgm_harmonics** modulation; // per channel: the harmonics of its energy envelope
    float* level;               // per channel: the constant part of that envelope
    float* envelope;            // dB, point i at i * nyquist / (envelope_size - 1)
    int envelope_size;
    int channel_count;
};

struct sgm_waveform {
    float* samples;
    int count;
    float sample_rate;
    float start_time; // seconds of the first sample relative to the frame centre
    float blend;
    int position; // samples already mixed by the streaming synthesizer
};

struct sgm_pulse_params;
typedef void (*sgm_pulse_function)(sgm_pulse_params* params, float* time_offset, void* user_data,
                                   const sgm_member_table* frame);

struct sgm_pulse_callback {
    sgm_pulse_function callback;
    float cutoff;
    float slope;
    float gain;
    void* user_data;
};

struct sgm_frame_sequence {
    sgm_member_table* config;
    sgm_member_table** frames;
};

extern const sgm_member_kind sgm_harmonics_kind;
extern const sgm_member_kind sgm_noise_kind;
extern const sgm_member_kind sgm_waveform_kind;

sgm_harmonics* sgm_create_harmonics(int n);
void sgm_assign_harmonics(sgm_harmonics* dst, const sgm_harmonics* src);
sgm_harmonics* sgm_copy_harmonics(const sgm_harmonics* src);
void sgm_delete_harmonics(sgm_harmonics* h);
void sgm_harmonics_advance_phase(sgm_harmonics* h, float x);
float* sgm_harmonics_power(const sgm_harmonics* h, int in_db);

sgm_noise* sgm_create_noise(int channel_count, int modulation_harmonics, int envelope_size);
void sgm_assign_noise(sgm_noise* dst, const sgm_noise* src);
sgm_noise* sgm_copy_noise(const sgm_noise* src);
void sgm_delete_noise(sgm_noise* n);

sgm_waveform* sgm_create_waveform(const float* samples, int count, float sample_rate);
sgm_waveform* sgm_copy_waveform(const sgm_waveform* w);
void sgm_assign_waveform(sgm_waveform* dst, const sgm_waveform* src);
void sgm_delete_waveform(sgm_waveform* w);

sgm_pulse_callback* sgm_create_pulse_callback(sgm_pulse_function callback, void* user_data);
sgm_pulse_callback* sgm_copy_pulse_callback(const sgm_pulse_callback* p);
void sgm_delete_pulse_callback(sgm_pulse_callback* p);

// Wraps p to [-pi, pi] in double precision (p - 2 pi round(p / 2 pi), halves away from zero).
float sgm_wrap_phase(double p);

sgm_member_table* sgm_create_frame(int harmonics, int channel_count, int modulation_harmonics, int envelope_size);
void sgm_frame_advance_phase(sgm_member_table* frame, float x);
void sgm_frame_normalize_phase(sgm_member_table* frame, int use_source);
bool sgm_frame_has_harmonic_layer(const sgm_member_table* frame);
bool sgm_frame_has_source_layer(const sgm_member_table* frame);

sgm_frame_sequence* sgm_create_frame_sequence(const sgm_member_table* config, int with_frames);
sgm_frame_sequence* sgm_copy_frame_sequence(const sgm_frame_sequence* seq);
void sgm_delete_frame_sequence(sgm_frame_sequence* seq);
