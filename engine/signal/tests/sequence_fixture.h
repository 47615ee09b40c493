#pragma once
// A steady harmonic-layer sequence for the batch synthesis and analysis tests: every frame at
// one f0 with harmonic k of amplitude amplitudes[k] and a phase that advances with time.
#include "engine/signal/frame.h"
#include "engine/signal/options.h"

#include <cmath>
#include <vector>

namespace sequence_fixture {
inline sgm_frame_sequence* steady_sequence(int nfrm, float hop, float fs, float f0,
                                           const std::vector<float>& amplitudes)
{
    sgm_analysis_options* options = sgm_create_analysis_options();
    options->frame_period = hop;
    sgm_member_table* config = sgm_analysis_config(options, fs / 2.0f);
    sgm_delete_analysis_options(options);
    *sgm_member_int(config, SGM_CFG_FRAME_COUNT) = nfrm;
    sgm_frame_sequence* seq = sgm_create_frame_sequence(config, 1);
    sgm_delete_member_table(config);
    for (int i = 0; i < nfrm; ++i) {
        *sgm_member_float(seq->frames[i], SGM_FRM_F0) = f0;
        sgm_harmonics* h = sgm_create_harmonics(static_cast<int>(amplitudes.size()));
        for (size_t k = 0; k < amplitudes.size(); ++k) {
            h->amplitudes[k] = amplitudes[k];
            h->phases[k] = static_cast<float>(
                std::remainder(2 * M_PI * (k + 1) * f0 * std::round(i * hop * fs) / fs + 0.4 * k, 2 * M_PI));
        }
        sgm_member_table_attach_as(seq->frames[i], SGM_FRM_HARMONICS, h, sgm_harmonics_kind);
    }
    return seq;
}
} // namespace sequence_fixture
