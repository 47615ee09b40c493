#pragma once
// Cross-fades of signal-model frames toward a neighbouring frame: excitation (pitch, shape,
// harmonic phases), noise record and envelope, for the compact and the dense envelope forms.
// Mode 0 steps phases along the shorter way round; mode 1 blends them on the unit circle and
// silences noise harmonics of channels whose energy the other frame does not support. Stateless.

struct sgm_member_table;
struct sgm_noise;

namespace qlx {

// Phase t moved toward o by w along the shorter way round.
float phase_step(float t, float o, double w);
// A negative harmonic count marks an unvoiced frame.
void crossfade_excitation(sgm_member_table& t, const sgm_member_table& o, int harmonics_t, int harmonics_o,
                          double b, int mode);
void crossfade_noise(sgm_noise& p, const sgm_noise& q, int mode, bool harmonics_t, bool harmonics_o, double w);
void sgm_frame_crossfade_dense(sgm_member_table& t, const sgm_member_table& o, int mode, double b, double c);
void sgm_frame_crossfade_compact(sgm_member_table& t, const sgm_member_table& o, int mode, double b, double c);
// Replaces phases of u that jump by more than tolerance against both v and z by their circular mean.
void repair_phase_outliers(float* u, const float* v, const float* z, int count, float tolerance);

} // namespace qlx
