#pragma once
// Steps of one hop of the streaming synthesizer, shared by its source files.
#include "engine/signal/stream_synth.h"

// Half width in bins of the moving average that smooths the band noise's measured power.
constexpr float noise_smoothing_width = 3.0f;

void sgm_synth_hop_start(sgm_stream_synth* s);
void sgm_synth_render_band_envelopes(sgm_stream_synth* s, const sgm_member_table* frame);
void sgm_synth_render_harmonics(sgm_stream_synth* s, const sgm_member_table* frame, bool shaped);
void sgm_synth_render_band_noise(sgm_stream_synth* s, int size);
void sgm_synth_shape_noise(sgm_stream_synth* s);
void sgm_synth_start_insert(sgm_stream_synth* s);
void sgm_synth_mix_inserts(sgm_stream_synth* s);
void sgm_synth_save_frame(sgm_stream_synth* s, const sgm_member_table* frame);
void sgm_synth_pulse_step(sgm_stream_synth* s, sgm_member_table* frame);
