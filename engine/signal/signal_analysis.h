#pragma once
// Batch analysis of a recorded signal and its f0 track into a signal-model frame sequence:
// harmonics, noise channels with their modulation, the noise envelope with its correction, and
// waveform inserts where the residual shows a transient. Frame l is centred at
// round(l * frame_period * fs). Re-entrant on separate buffers.
#include "engine/signal/frame.h"
#include "engine/signal/options.h"
#include "engine/signal/random_source.h"

// f0 (Hz, 0 unvoiced) is refined in place when options->refine_f0 is set; nhar_limit (optional)
// is clamped to max_harmonics. harmonic_out (optional) receives the harmonic signal; residual
// (optional) supplies the residual when *residual is set, else receives the computed one. Both
// are nx samples that the caller frees. The transient dither draws from source, or from the C
// library's generator when source is null. Throws sgm_error for an empty or non-finite signal,
// an f0 outside (0, fs/2) other than 0, or options that describe no frame grid.
sgm_frame_sequence* sgm_analyze(const sgm_analysis_options* options, const float* x, int nx, float* f0,
                                int* nhar_limit, int nfrm, float fs, float** harmonic_out, float** residual,
                                sgm_random_source* source = nullptr);
