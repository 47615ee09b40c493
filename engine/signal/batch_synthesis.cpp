/*
 * Turns a sequence of frames into audio and offers helpers that read or shift data across the
 * whole sequence. Synthesis first checks the configuration and frames, then the numbers, and only
 * then renders a voiced signal from either harmonics or pulses, a noise signal, and their sum.
 * Both renderers work from the same grid and f0 track, which is freed once they are done. Frames
 * may gain a harmonic layer on the way, so a call can change its input.
 */
#include "engine/signal/batch_synthesis.h"

#include "engine/signal/batch_synthesis_internal.h"
#include "engine/signal/harmonics.h"
#include "engine/signal/input_checks.h"
#include "engine/signal/layers.h"

#include <cmath>
#include <cstdlib>

// Tests only that the members are present, not their values. sgm_synthesize relies on this when it
// dereferences the frame count and frame period unchecked.
int sgm_config_is_complete(const sgm_member_table* config)
{
    for (int member : {SGM_CFG_FRAME_COUNT, SGM_CFG_FRAME_PERIOD, SGM_CFG_ENVELOPE_SIZE, SGM_CFG_NYQUIST,
                       SGM_CFG_CHANNEL_COUNT, SGM_CFG_CHANNEL_EDGES}) {
        if (sgm_member_table_get(config, member) == nullptr)
            return 0;
    }
    return 1;
}

// count is written only on success, and the caller frees the array. A null frame reads as 0 and a
// negative frame count as no frames.
float* sgm_sequence_f0(const sgm_frame_sequence* sequence, int* count)
{
    const int* frames = sgm_member_int(sequence->config, SGM_CFG_FRAME_COUNT);
    if (frames == nullptr)
        return nullptr;
    const int n = *frames > 0 ? *frames : 0;
    float* f0 = sgm_zeroed_floats(n);
    for (int i = 0; i < n; ++i) {
        const float* v = sequence->frames[i] != nullptr ? sgm_member_float(sequence->frames[i], SGM_FRM_F0) : nullptr;
        f0[i] = v != nullptr ? *v : 0.0f;
    }
    *count = n;
    return f0;
}

void sgm_sequence_normalize_phase(sgm_frame_sequence* sequence, int flag)
{
    const int* frames = sgm_member_int(sequence->config, SGM_CFG_FRAME_COUNT);
    for (int i = 0; frames != nullptr && i < *frames; ++i)
        sgm_frame_normalize_phase(sequence->frames[i], flag);
}

void sgm_sequence_advance_phase(sgm_frame_sequence* sequence, int direction)
{
    const float* hop = sgm_member_float(sequence->config, SGM_CFG_FRAME_PERIOD);
    int count = 0;
    float* f0 = sgm_sequence_f0(sequence, &count);
    if (f0 != nullptr && hop != nullptr) {
        // The angle follows the running sum of f0, the current frame included: with a hop of 0.005
        // s and f0 of 100 then 200, the frames get pi and 3 pi. Unvoiced frames add 0 and repeat
        // the last angle.
        float sum = 0.0f;
        for (int i = 0; i < count; ++i) {
            sum += f0[i];
            sgm_frame_advance_phase(sequence->frames[i],
                                    static_cast<float>(direction) * *hop * 6.2831855f * sum);
        }
    }
    std::free(f0);
}

sgm_output* sgm_synthesize(const sgm_synth_options* options, sgm_frame_sequence* sequence)
{
    if (options == nullptr || sequence == nullptr || !sgm_config_is_complete(sequence->config))
        return nullptr;
    sgm_batch_grid grid{};
    grid.nfrm = *sgm_member_int(sequence->config, SGM_CFG_FRAME_COUNT);
    grid.hop = *sgm_member_float(sequence->config, SGM_CFG_FRAME_PERIOD);
    grid.fs = options->sample_rate;
    for (int i = 0; i < grid.nfrm; ++i) {
        const sgm_member_table* frame = sequence->frames[i];
        if (frame == nullptr || !(sgm_frame_has_harmonic_layer(frame) || sgm_frame_has_source_layer(frame)))
            return nullptr;
    }
    const char* name = "sgm_synthesize";
    sgm_require(std::isfinite(grid.fs) && grid.fs > 0.0f && std::isfinite(grid.hop) && grid.hop * grid.fs >= 1.0f,
                name, "the sample rate and frame period give no hop");
    // Computed in double, so an oversized frame count is caught before the casts to int below.
    sgm_require(grid.nfrm >= 1 && (grid.nfrm + 1.0) * grid.hop * grid.fs < 2147483647.0, name,
                "no frame to render or too many");
    int count = 0;
    float* f0 = sgm_sequence_f0(sequence, &count);
    try {
        sgm_require_f0_track(f0, count, grid.fs, name);
    } catch (...) {
        std::free(f0);
        throw;
    }
    // The length is not built from the rounded hop: 220.4 samples per hop and 100 frames give L =
    // 220 and n = 22260, not 101 * 220 = 22220.
    grid.L = static_cast<int>(std::round(grid.hop * grid.fs));
    grid.n = static_cast<int>(std::round(grid.hop * static_cast<float>(grid.nfrm + 1) * grid.fs));

    float* voiced;
    if (options->pulse_synthesis == 0) {
        for (int i = 0; i < grid.nfrm; ++i) {
            if (f0[i] > 0.0f && sgm_member_table_get(sequence->frames[i], SGM_FRM_HARMONICS) == nullptr)
                sgm_frame_to_harmonic_layer(sequence->frames[i], sequence->config);
        }
        voiced = sgm_synth_harmonics_ola(options, sequence, f0, grid.nfrm, grid.n, grid.hop, grid.fs);
    } else {
        voiced = sgm_batch_pulse_part(options, sequence, f0, grid);
    }
    float* noise = sgm_batch_noise_part(options, sequence, f0, grid);
    std::free(f0);

    auto* out = static_cast<sgm_output*>(sgm_malloc(sizeof(sgm_output)));
    out->length = grid.n;
    out->sample_rate = grid.fs;
    out->y_voiced = voiced;
    out->y_noise = noise;
    out->y = static_cast<float*>(sgm_malloc(sizeof(float) * static_cast<size_t>(grid.n > 1 ? grid.n : 1)));
    for (int i = 0; i < grid.n; ++i)
        out->y[i] = noise[i] + voiced[i];
    return out;
}

void sgm_delete_output(sgm_output* output)
{
    if (output == nullptr)
        return;
    std::free(output->y);
    std::free(output->y_voiced);
    std::free(output->y_noise);
    std::free(output);
}
