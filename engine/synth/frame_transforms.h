#pragma once
// Spectral helpers under the vocoder's frame transforms: shape-value bends and axes, pitch-region
// and formant warps of dB spectra, the glottal source spectrum, and curves on the mel grid. All
// spectra are dB arrays over a linear grid from 0 Hz to the top frequency. Stateless.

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
// Moves the level at 4000 Hz to 4000 * factor Hz, holding the anchor and 8000 Hz.
std::vector<float> make_envelope_curve(const float* spectrum, int count, const float* frequencies, float anchor,
                                       float factor);
// Levels of the glottal source's harmonics relative to the first, read at the given frequencies.
std::vector<float> glottal_source_db(const float* frequencies, int count, float shape, float f0, float top);
void sgm_frame_warp_pitch(sgm_member_table& frame, float old_f0, float new_f0, float formant_factor, float top);

struct glottal_snapshot {
    float top = 0.0f;
    std::vector<float> frequencies;
    std::vector<float> levels;
};
glottal_snapshot sgm_frame_glottal_snapshot(const sgm_member_table& frame, float top);
// Takes a rise of the source spectrum above 5 kHz since the snapshot out of the envelope.
void sgm_frame_apply_glottal_change(sgm_member_table& frame, const glottal_snapshot& before);

// Frequencies of count + 1 mel-grid points from about 50 Hz to top.
std::vector<float> mel_grid(int count, float top);
void sgm_frame_add_mel_curve(sgm_member_table& frame, const std::vector<float>& curve, float top);
std::vector<float> mel_resample(const std::vector<float>& curve, int count, float top);

} // namespace qlx
