#pragma once
// Spectral helpers under the vocoder's frame transforms: shape-value bends and axes, pitch-region
// and formant warps of dB spectra, the glottal source spectrum, and curves on the mel grid. All
// spectra are dB arrays over a linear grid from 0 Hz to the top frequency. Stateless but for the
// scratch buffers a caller may hand in.

#include <vector>

struct sgm_member_table;

namespace qlx {

float bend_parameter(double value, double amount);
float shape_to_axis(double shape);
float axis_to_shape(float axis);

// Adds the piecewise-linear curve of (frequency, value) breakpoints; nothing below the first.
void add_breakpoint_curve(float* values, int count, const std::vector<double>& breakpoints, double top);
// Reads the spectrum at the source frequency matching each target frequency on four knots.
std::vector<float> warp_pitch_region(const float* source_knots, const float* target_knots, const float* values,
                                     int count, float top);
void warp_pitch_region(const float* source_knots, const float* target_knots, const float* values, int count, float top,
                       std::vector<float>& out);
// Moves the level at 4000 Hz to 4000 * factor Hz, holding the anchor and 8000 Hz.
std::vector<float> make_envelope_curve(const float* spectrum, int count, const float* frequencies, float anchor,
                                       float factor);
// Levels of the glottal source's harmonics relative to the first, read at the given frequencies.
std::vector<float> glottal_source_db(const float* frequencies, int count, float shape, float f0, float top);

// Working buffers of the frame transforms: a caller that transforms every frame keeps one, so
// that its steady frames allocate nothing once the buffers have grown.
struct frame_transform_scratch {
    std::vector<float> harmonics;
    std::vector<float> spectrum;
    std::vector<float> levels;
    std::vector<float> warped;
};
void glottal_source_db(const float* frequencies, int count, float shape, float f0, float top, std::vector<float>& out,
                       frame_transform_scratch& scratch);

void sgm_frame_warp_pitch(sgm_member_table& frame, float old_f0, float new_f0, float formant_factor, float top);
void sgm_frame_warp_pitch(sgm_member_table& frame, float old_f0, float new_f0, float formant_factor, float top,
                          frame_transform_scratch& scratch);

struct glottal_snapshot {
    float top = 0.0f;
    std::vector<float> frequencies;
    std::vector<float> levels;
};
glottal_snapshot sgm_frame_glottal_snapshot(const sgm_member_table& frame, float top);
void sgm_frame_glottal_snapshot(const sgm_member_table& frame, float top, glottal_snapshot& snapshot,
                                frame_transform_scratch& scratch);
// Takes a rise of the source spectrum above 5 kHz since the snapshot out of the envelope.
void sgm_frame_apply_glottal_change(sgm_member_table& frame, const glottal_snapshot& before);
void sgm_frame_apply_glottal_change(sgm_member_table& frame, const glottal_snapshot& before,
                                    frame_transform_scratch& scratch);

// Frequencies of count + 1 mel-grid points from about 50 Hz to top.
std::vector<float> mel_grid(int count, float top);
void sgm_frame_add_mel_curve(sgm_member_table& frame, const std::vector<float>& curve, float top);
std::vector<float> mel_resample(const std::vector<float>& curve, int count, float top);

} // namespace qlx
