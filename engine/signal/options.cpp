/*
 * Creates the default option records for analysis and synthesis and turns the analysis options
 * into a configuration member table. The table receives its own boxed copies of the values, so
 * later changes to the options, or their deletion, leave it untouched. Both kinds of record have a
 * matching delete function, and the table is released through sgm_delete_member_table.
 */
#include "engine/signal/options.h"

#include "engine/signal/errors.h"
#include "engine/signal/frame.h"

#include <cstdlib>

sgm_analysis_options* sgm_create_analysis_options()
{
    auto* o = static_cast<sgm_analysis_options*>(sgm_malloc(sizeof(sgm_analysis_options)));
    o->frame_period = 0.005f;
    o->max_harmonics = 100;
    o->modulation_harmonics = 4;
    o->envelope_size = 256;
    o->channel_count = 4;
    // The array must hold channel_count - 1 edges, here 3 for 4 channels, because
    // sgm_analysis_config reads that many. A caller changing the channel count has to replace the
    // edges to match.
    o->channel_edges = static_cast<float*>(sgm_malloc(3 * sizeof(float)));
    o->channel_edges[0] = 2000.0f;
    o->channel_edges[1] = 4000.0f;
    o->channel_edges[2] = 8000.0f;
    o->highpass_scale = 1.5f;
    o->refine_f0 = 1;
    o->harmonic_method = 1;
    o->half_integer_pass = 0;
    o->estimate_iterations = -1;
    o->estimate_smoothing_frames = -1;
    o->estimate_noise_time = -1.0f;
    o->window_periods = 4.0f;
    return o;
}

void sgm_delete_analysis_options(sgm_analysis_options* options)
{
    // The record has to be checked before its edge array is reached through it.
    if (options == nullptr)
        return;
    std::free(options->channel_edges);
    std::free(options);
}

sgm_member_table* sgm_analysis_config(const sgm_analysis_options* options, float nyquist)
{
    // The size is just a starting capacity; attaching past it grows the table.
    sgm_member_table* config = sgm_create_member_table(10);
    // The frame count starts at zero because the options carry no such value.
    sgm_member_table_attach_as(config, SGM_CFG_FRAME_COUNT, sgm_create_int(0), sgm_int_kind);
    sgm_member_table_attach_as(config, SGM_CFG_FRAME_PERIOD, sgm_create_float(options->frame_period), sgm_float_kind);
    sgm_member_table_attach_as(config, SGM_CFG_MAX_HARMONICS, sgm_create_int(options->max_harmonics), sgm_int_kind);
    sgm_member_table_attach_as(config, SGM_CFG_MODULATION_HARMONICS, sgm_create_int(options->modulation_harmonics),
                               sgm_int_kind);
    sgm_member_table_attach_as(config, SGM_CFG_ENVELOPE_SIZE, sgm_create_int(options->envelope_size), sgm_int_kind);
    sgm_member_table_attach_as(config, SGM_CFG_NYQUIST, sgm_create_float(nyquist), sgm_float_kind);
    sgm_member_table_attach_as(config, SGM_CFG_CHANNEL_COUNT, sgm_create_int(options->channel_count), sgm_int_kind);
    sgm_member_table_attach_as(config, SGM_CFG_HIGHPASS_SCALE, sgm_create_float(options->highpass_scale),
                               sgm_float_kind);
    // Four channels give three edges. With one channel or fewer the array is empty and the loop
    // does not run.
    const int edges = options->channel_count - 1;
    float* array = sgm_create_float_array(edges);
    for (int i = 0; i < edges; ++i)
        array[i] = options->channel_edges[i];
    // The array kind destroys and copies the block together with its length prefix, so a copied
    // configuration gets its own edges.
    sgm_member_table_attach_as(config, SGM_CFG_CHANNEL_EDGES, array, sgm_float_array_kind);
    return config;
}

sgm_synth_options* sgm_create_synth_options(float sample_rate)
{
    auto* o = static_cast<sgm_synth_options*>(sgm_malloc(sizeof(sgm_synth_options)));
    o->sample_rate = sample_rate;
    o->fast_harmonics = 1;
    o->pulse_synthesis = 0;
    o->cost_exponent = 0.275f;
    o->cost_offset = 2.26f;
    o->noise_seed = 1;
    return o;
}

void sgm_delete_synth_options(sgm_synth_options* options)
{
    // The record owns no further memory, so one free is enough, and a null pointer is harmless.
    std::free(options);
}
