#pragma once
// Option records of analysis and synthesis, and the configuration table built from the
// analysis options. Plain heap records owned by the caller.
#include "engine/signal/member_table.h"

#include <cstdint>

struct sgm_analysis_options {
    float frame_period;
    int max_harmonics;
    int modulation_harmonics;
    int envelope_size;
    int channel_count;
    float* channel_edges; // channel_count - 1 edge frequencies in Hz, owned
    float highpass_scale;
    int refine_f0;
    int harmonic_method;
    int half_integer_pass;
    int estimate_iterations;
    int estimate_smoothing_frames;
    float estimate_noise_time;
    float window_periods;
};

struct sgm_synth_options {
    float sample_rate;
    int fast_harmonics;  // non-zero allows the block (chirp-z) harmonic method
    int pulse_synthesis; // non-zero renders the voiced part glottal pulse by pulse
    float cost_exponent;
    float cost_offset;
    // Seeds the band noise of every synthesis made with these options, so that its samples
    // depend on nothing outside it.
    std::uint32_t noise_seed;
};

sgm_analysis_options* sgm_create_analysis_options();
void sgm_delete_analysis_options(sgm_analysis_options* options);
sgm_member_table* sgm_analysis_config(const sgm_analysis_options* options, float nyquist);

sgm_synth_options* sgm_create_synth_options(float sample_rate);
void sgm_delete_synth_options(sgm_synth_options* options);
