#pragma once
// Conversions between a frame's layers: the harmonic layer derived from the source layer (LF
// source, vocal-tract envelope, source phases), and the coding of frames to and from the
// engine's fixed-length parameter vectors. A coder is read-only after creation and may be
// shared by threads converting different frames.
#include "engine/signal/envelope.h"
#include "engine/signal/frame.h"

#include <vector>

// What an interpolation between two of the decoder's fixed axes takes from their positions alone
// (dsp_interp_prepare), one entry per query.
struct sgm_axis_layout {
    float* offsets;
    float* widths;
    int* held;
};

struct sgm_vector_coder {
    int mel_points;
    int band_count;
    int fft_size; // 2 * spectrum size - 2
    int channel_count;
    int modulation_harmonics;
    int envelope_size;
    float nyquist;
    float highpass_scale;
    float* envelope_axis; // envelope_size points, 0 .. nyquist
    float* mel_axis;      // fft_size / 2 + 1 mel-spaced frequencies from 50 Hz
    float* bin_axis;      // fft_size bin frequencies
    float* band_edges;    // band_count + 1 edges, 0 .. nyquist
    // The decoder's interpolations between these fixed axes, searched once: the segments of the
    // mel axis and of the band edges at each of the fft_size / 2 + 1 bins, and of the bins at
    // each envelope point.
    int* mel_segments;
    int* band_segments;
    int* envelope_segments;
    sgm_axis_layout mel_layout;
    sgm_axis_layout band_layout;
    sgm_axis_layout envelope_layout;
};

// Null when the configuration lacks one of the members the coder reads.
sgm_vector_coder* sgm_create_vector_coder(const sgm_member_table* config, int mel_points, int band_count);
void sgm_delete_vector_coder(sgm_vector_coder* coder);
// mel_points + band_count + 3 floats: voicing, f0, Rd, smoothed log spectrum, aperiodicities.
float* sgm_frame_to_vector(const sgm_vector_coder* coder, const sgm_member_table* frame);
sgm_member_table* sgm_frame_from_vector(const sgm_vector_coder* coder, const float* vector, int source_layer);
sgm_member_table* sgm_frame_from_vector_source(const sgm_vector_coder* coder, const float* vector);
sgm_member_table* sgm_frame_from_vector_harmonic(const sgm_vector_coder* coder, const float* vector);

void sgm_frame_to_harmonic_layer(sgm_member_table* frame, const sgm_member_table* config);

// The harmonics a voiced frame's source layer gives, into record, whose arrays are the scratch's
// own (valid until its next use): for a caller that renders every frame and must not allocate.
struct sgm_harmonic_layer_scratch {
    sgm_harmonics record {nullptr, nullptr, 0};
    std::vector<float> amplitudes, phases, frequencies, source, axis, level, envelope_amplitudes;
    std::vector<int> segments;
    sgm_minimum_phase_scratch transform;
};
// False when the frame gives no harmonics (not voiced, no source layer, no envelope); a voiced
// frame above Nyquist gives an empty record.
bool sgm_frame_harmonic_layer(const sgm_member_table* frame, const sgm_member_table* config,
                              sgm_harmonic_layer_scratch& scratch);
void sgm_sequence_to_harmonic_layer(sgm_frame_sequence* sequence);
