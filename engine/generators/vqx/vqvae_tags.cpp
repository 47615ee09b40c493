/*
 * Ties six tag strings to the factories that build the model's components and hands the whole
 * table to a loader in one call.
 */
#include "engine/generators/vqx/vqvae_tags.h"

#include "engine/generators/vqx/code_sampler.h"
#include "engine/generators/vqx/folded_lcod_generator_vqx.h"
#include "engine/generators/vqx/timbre_context_encoder.h"
#include "engine/generators/vqx/vqvae_2d_diff_sampler.h"
#include "engine/generators/vqx/vqvae_2d_residual.h"
#include "engine/models/blocks/registry/block_tags.h"

namespace halvenor::timbre_vqvae::loader {

namespace {

// The sampler needs its own create because it takes 16 bytes of parameters; vqvae_2d_residual is
// built from a backend alone, so make_plain is enough.
const qlslab::tag_factory vqvae_tags[] = {
    {"_vqdif0", vqvae_2d_diff_sampler_stu::create},
    {"_vqctx0", qlslab::make_plain<timbre_context_encoder>},
    {"_fpred0", frame_pred_stack::create},
    {"_tsgru0", timbre_sampler_decoder_gruv2::create},
    {"_vqres0", qlslab::make_plain<vqvae_2d_residual>},
    {"_vqxtv0", qlslab::make_plain<folded_lcod_generator_vqx>},
};

} // namespace

void attach_handlers(hnni::loader& target)
{
    qlslab::register_tag_factories(target, vqvae_tags);
}

} // namespace halvenor::timbre_vqvae::loader
