/*
 * Builds frames as tables of optional members, shifts their phases together, tests which layers
 * they hold, and manages sequences of frames. A phase shift reaches the harmonics, the noise
 * modulation and the source phases alike, so their relative alignment is kept. A sequence owns a
 * copy of its configuration, and the frame count in that copy is the sole record of the array's
 * length.
 */
#include "engine/signal/frame.h"

#include "engine/signal/errors.h"

#include <cstdlib>

sgm_member_table* sgm_create_frame(int harmonics, int channel_count, int modulation_harmonics, int envelope_size)
{
    // The 3 matches the member indices 0, 1 and 2 attached below; f0 starts at 0.
    sgm_member_table* frame = sgm_create_member_table(3);
    sgm_member_table_attach_as(frame, SGM_FRM_F0, sgm_create_float(0.0f), sgm_float_kind);
    sgm_member_table_attach_as(frame, SGM_FRM_HARMONICS, sgm_create_harmonics(harmonics), sgm_harmonics_kind);
    sgm_member_table_attach_as(frame, SGM_FRM_NOISE,
                               sgm_create_noise(channel_count, modulation_harmonics, envelope_size), sgm_noise_kind);
    return frame;
}

// Moves the frame by x radians of its fundamental, so entry i turns by (i + 1) * x. Absent members
// are skipped.
void sgm_frame_advance_phase(sgm_member_table* frame, float x)
{
    if (auto* h = static_cast<sgm_harmonics*>(sgm_member_table_get(frame, SGM_FRM_HARMONICS)))
        sgm_harmonics_advance_phase(h, x);
    if (auto* noise = static_cast<sgm_noise*>(sgm_member_table_get(frame, SGM_FRM_NOISE))) {
        for (int c = 0; c < noise->channel_count; ++c)
            sgm_harmonics_advance_phase(noise->modulation[c], x);
    }
    if (float* source = sgm_member_float_array(frame, SGM_FRM_SOURCE_PHASE)) {
        const int n = sgm_float_array_length(source);
        for (int i = 0; i < n; ++i)
            source[i] = sgm_wrap_phase(source[i] + static_cast<float>(i + 1) * x);
    }
}

// Shifts the frame so that its first source phase, or else its first harmonic phase, becomes 0.
// Harmonic phases 0.5 and 1.2 give x = -0.5 and end as 0 and 0.2. With neither present x stays 0
// and the phases are merely wrapped.
void sgm_frame_normalize_phase(sgm_member_table* frame, int use_source)
{
    float x = 0.0f;
    const float* source = sgm_member_float_array(frame, SGM_FRM_SOURCE_PHASE);
    const auto* h = static_cast<const sgm_harmonics*>(sgm_member_table_get(frame, SGM_FRM_HARMONICS));
    if (use_source && source != nullptr && sgm_float_array_length(source) > 0)
        x = -source[0];
    else if (h != nullptr && h->count > 0)
        x = -h->phases[0];
    sgm_frame_advance_phase(frame, x);
}

bool sgm_frame_has_harmonic_layer(const sgm_member_table* frame)
{
    const float* f0 = sgm_member_float(frame, SGM_FRM_F0);
    if (f0 == nullptr || sgm_member_table_get(frame, SGM_FRM_NOISE) == nullptr)
        return false;
    // A frame with f0 equal to 0 passes without a harmonics member; noise is required in either
    // case.
    return *f0 == 0.0f || sgm_member_table_get(frame, SGM_FRM_HARMONICS) != nullptr;
}

bool sgm_frame_has_source_layer(const sgm_member_table* frame)
{
    const float* f0 = sgm_member_float(frame, SGM_FRM_F0);
    if (f0 == nullptr || sgm_member_table_get(frame, SGM_FRM_RD) == nullptr ||
        sgm_member_table_get(frame, SGM_FRM_NOISE) == nullptr)
        return false;
    return *f0 <= 0.0f || (sgm_member_table_get(frame, SGM_FRM_VT_ENVELOPE) != nullptr &&
                           sgm_member_table_get(frame, SGM_FRM_SOURCE_PHASE) != nullptr);
}

sgm_frame_sequence* sgm_create_frame_sequence(const sgm_member_table* config, int with_frames)
{
    const int* channels = sgm_member_int(config, SGM_CFG_CHANNEL_COUNT);
    const int* envelope = sgm_member_int(config, SGM_CFG_ENVELOPE_SIZE);
    if (channels == nullptr || envelope == nullptr)
        return nullptr;
    auto* seq = static_cast<sgm_frame_sequence*>(sgm_malloc(sizeof(sgm_frame_sequence)));
    seq->config = sgm_copy_member_table(config);
    seq->frames = nullptr;
    const int* count = sgm_member_int(config, SGM_CFG_FRAME_COUNT);
    // Without a frame count the sequence is still valid, but its frames pointer stays null.
    if (count == nullptr)
        return seq;
    const int n = *count > 0 ? *count : 0;
    // The extra slot keeps the allocation from being empty when n is 0, and zeroing lets a frame
    // slot start out null.
    seq->frames = static_cast<sgm_member_table**>(sgm_calloc(static_cast<size_t>(n) + 1, sizeof(sgm_member_table*)));
    if (with_frames) {
        for (int i = 0; i < n; ++i)
            seq->frames[i] = sgm_create_frame(0, *channels, 0, *envelope);
    }
    return seq;
}

// Makes a deep copy: the configuration and the frames are duplicated, and empty slots stay empty.
sgm_frame_sequence* sgm_copy_frame_sequence(const sgm_frame_sequence* seq)
{
    sgm_frame_sequence* copy = sgm_create_frame_sequence(seq->config, 0);
    if (copy == nullptr || copy->frames == nullptr)
        return copy;
    const int n = *sgm_member_int(seq->config, SGM_CFG_FRAME_COUNT);
    for (int i = 0; i < n; ++i)
        copy->frames[i] = seq->frames[i] != nullptr ? sgm_copy_member_table(seq->frames[i]) : nullptr;
    return copy;
}

void sgm_delete_frame_sequence(sgm_frame_sequence* seq)
{
    if (seq == nullptr)
        return;
    // The count is read from the configuration, so the frames must go before it. Changing that
    // member after creation would make this loop disagree with the array.
    if (const int* count = sgm_member_int(seq->config, SGM_CFG_FRAME_COUNT)) {
        for (int i = 0; i < *count; ++i)
            sgm_delete_member_table(seq->frames[i]);
    }
    sgm_delete_member_table(seq->config);
    std::free(seq->frames);
    std::free(seq);
}
