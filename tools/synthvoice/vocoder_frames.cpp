/*
 * Makes vocoder frames by formula and writes them as a frame table. The configuration comes first
 * because the table is created from it; then each frame is built as a member table, encoded and
 * collected, and all are appended in one call. The size constants in the header shape both the
 * configuration and the noise part of the frames, which keeps the two in step.
 */
#include "tools/synthvoice/vocoder_frames.h"

#include "engine/container/container.h"
#include "engine/signal/frame.h"
#include "engine/voicedb/types/sgm_fields.h"

#include <memory>
#include <vector>

namespace synthvoice {

sgm_member_table* make_vocoder_configuration()
{
    sgm_member_table* config = sgm_create_member_table(12);
    sgm_member_table_attach_as(config, SGM_CFG_FRAME_PERIOD, sgm_create_float(0.005f), sgm_float_kind);
    sgm_member_table_attach_as(config, SGM_CFG_ENVELOPE_SIZE, sgm_create_int(vocoder_levels), sgm_int_kind);
    sgm_member_table_attach_as(config, SGM_CFG_CHANNEL_COUNT, sgm_create_int(vocoder_channels), sgm_int_kind);
    return config;
}

sgm_member_table* make_vocoder_frame(int i)
{
    sgm_member_table* frame = sgm_create_member_table(20);
    // Voicing and pitch follow the same pattern in i as the formula acoustic frames, so tables of
    // equal length agree; here, though, an unvoiced frame has pitch 0.
    const bool voiced = i % 4 != 3;
    sgm_member_table_attach_as(frame, SGM_FRM_F0, sgm_create_float(voiced ? 200.0f + static_cast<float>(i % 50) : 0.0f),
                               sgm_float_kind);
    sgm_member_table_attach_as(frame, SGM_FRM_RD, sgm_create_float(1.0f + 0.01f * static_cast<float>(i % 10)), sgm_float_kind);
    sgm_member_table_attach_as(frame, 15, sgm_create_float(0.01f * static_cast<float>(i % 5)), sgm_float_kind);
    sgm_noise* noise = sgm_create_noise(vocoder_channels, vocoder_harmonics, vocoder_levels);
    // Frame 8 at k = 2 gives -20 - 2 - 1 = -23.
    for (int k = 0; k < vocoder_levels; ++k)
        noise->envelope[k] = -20.0f - static_cast<float>(k) - static_cast<float>(i % 7);
    for (int c = 0; c < vocoder_channels; ++c) {
        noise->level[c] = 0.1f * static_cast<float>(c + 1);
        for (int h = 0; h < vocoder_harmonics; ++h) {
            noise->modulation[c]->amplitudes[h] = 0.5f / static_cast<float>(h + 1);
            noise->modulation[c]->phases[h] = 0.25f * static_cast<float>(h);
        }
    }
    sgm_member_table_attach_as(frame, SGM_FRM_NOISE, noise, sgm_noise_kind);
    return frame;
}

bool write_vocoder_table(nofs::container& container, const std::string& name, int count)
{
    sgm_member_table* config = make_vocoder_configuration();
    const bool created = qlx::create_sgm_frame_table(container, name, *config);
    // Deleted before the result is checked, so that the early return does not leak it.
    sgm_delete_member_table(config);
    if (!created)
        return false;
    std::vector<nofs::frame> frames;
    for (int i = 0; i < count; ++i) {
        sgm_member_table* frame = make_vocoder_frame(i);
        frames.push_back(qlx::encode_sgm_frame(*frame));
        sgm_delete_member_table(frame);
    }
    return container.append_frames(name, frames);
}

} // namespace synthvoice
