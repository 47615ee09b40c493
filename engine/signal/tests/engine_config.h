/*
 * Builds a complete configuration table in which only the frame period can be chosen. The caller
 * owns the table and deletes it with sgm_delete_member_table, which also releases the attached
 * values. It holds no SGM_CFG_WARP_FREQUENCY, which sgm_frame_noise_ratio needs.
 */
#pragma once
// The configuration the engine's signal-model vocoder builds, shared by the tests.
#include "engine/signal/frame.h"

namespace signal_test {
inline sgm_member_table* engine_config(float frame_period = 0.005f)
{
    sgm_member_table* c = sgm_create_member_table(0);
    sgm_member_table_attach_as(c, SGM_CFG_FRAME_COUNT, sgm_create_int(0), sgm_int_kind);
    sgm_member_table_attach_as(c, SGM_CFG_FRAME_PERIOD, sgm_create_float(frame_period), sgm_float_kind);
    sgm_member_table_attach_as(c, SGM_CFG_MAX_HARMONICS, sgm_create_int(120), sgm_int_kind);
    sgm_member_table_attach_as(c, SGM_CFG_MODULATION_HARMONICS, sgm_create_int(5), sgm_int_kind);
    sgm_member_table_attach_as(c, SGM_CFG_ENVELOPE_SIZE, sgm_create_int(128), sgm_int_kind);
    sgm_member_table_attach_as(c, SGM_CFG_NYQUIST, sgm_create_float(22050.0f), sgm_float_kind);
    sgm_member_table_attach_as(c, SGM_CFG_CHANNEL_COUNT, sgm_create_int(4), sgm_int_kind);
    // Three edges divide the range up to Nyquist into four channels, so this size must stay one
    // below the channel count.
    float* edges = sgm_create_float_array(3);
    edges[0] = 2000;
    edges[1] = 4000;
    edges[2] = 8000;
    sgm_member_table_attach_as(c, SGM_CFG_CHANNEL_EDGES, edges, sgm_float_array_kind);
    sgm_member_table_attach_as(c, SGM_CFG_SPECTRUM_SIZE, sgm_create_int(1025), sgm_int_kind);
    sgm_member_table_attach_as(c, SGM_CFG_HIGHPASS_SCALE, sgm_create_float(1.5f), sgm_float_kind);
    return c;
}
} // namespace signal_test
