/*
 * Maps the tags found in model files to the functions that build the matching components. The
 * table pairs each tag with a creator taking the owning backend, the payload bytes and their size,
 * and attach_handlers hands the table to the loader after the block tags. Several tags can share
 * one class: where the creator takes a version, make_versioned fixes it at compile time, so the
 * tag alone selects the variant. A new version of a family therefore needs its own row here.
 */
#include "engine/models/families/registry/family_tags.h"

#include "engine/inference/loader.h"
#include "engine/models/blocks/registry/block_tags.h"
#include "engine/models/families/duration/duration_format.h"
#include "engine/models/families/duration/phoneme_duration_cnn.h"
#include "engine/models/families/notebend/notebend_model.h"
#include "engine/models/families/pitch/f0_embedding_predictor.h"
#include "engine/models/families/pitch/f0_gen4.h"
#include "engine/models/families/pitch/f0_generator_ae.h"
#include "engine/models/families/pitch/f0_generators.h"
#include "engine/models/families/pitch/f0_joint_vae_ar.h"
#include "engine/models/families/pitch/f0_pdf_output_layers.h"
#include "engine/models/families/pitch/foldedf0_format.h"
#include "engine/models/families/pitch/notef0_format.h"
#include "engine/models/families/timbre/folded_lcod_generators.h"
#include "engine/models/families/timbre/folded_timbre_autoregressive.h"
#include "engine/models/families/timbre/folded_timbre_decoder.h"
#include "engine/models/families/timbre/folded_timbre_format.h"
#include "engine/models/families/timbre/timbre_embedding_predictor.h"
#include "engine/models/families/tts/tts_e2e_format.h"
#include "engine/models/families/tts/tts_generator.h"
#include "engine/models/families/tts/tts_non_attentive_arpn.h"
#include "engine/models/families/vocoder/filterbanks.h"
#include "engine/models/families/vocoder/generic_autoregressive_vocoder.h"
#include "engine/models/families/vocoder/linear_prediction_filter.h"
#include "engine/models/families/vocoder/modulation_spectrum_postfilter.h"
#include "engine/models/families/vocoder/vocoder_format.h"
#include "engine/models/families/vocoder/vocoder_output_layers.h"

namespace qlslab::loader {

namespace {

// Adapts the phoneme duration constructor to the creator signature the table needs, with the two
// switches fixed per tag: _pdcnv0 has neither, _pdcnv1 is conditioned, and _pdcnv2 is conditioned
// and also has language embeddings. The switches are template arguments because a table entry is a
// plain function with no room for extra parameters.
template <bool Conditioned, bool LanguageEmbedded>
std::unique_ptr<hnni::component> make_duration_cnn(hnni::backend* owner, const unsigned char*, int)
{
    // The payload is ignored, so its contents cannot change or refuse the component at this point.
    return std::make_unique<phoneme_duration_cnn>(owner, Conditioned, LanguageEmbedded);
}

// In registration order.
const tag_factory family_tags[] = {
    {"_ff0fv0", make_versioned<foldedf0_format::create, 0>},
    {"_ff0fv1", make_versioned<foldedf0_format::create, 1>},
    {"_fpolv0", f0_pdf_output_layers::create},
    {"_f0g4v0", make_versioned<f0_gen4::create, 0>},
    {"_f0g4v1", make_versioned<f0_gen4::create, 1>},
    {"_f0g4vs", make_versioned<f0_gen4::create, 2>},
    {"_fjvav0", f0_joint_vae_ar::create},
    {"_g4fgv0", make_plain<f0_generator_gen4>},
    {"_g4fgv1", make_plain<f0_generator_gen4>},
    {"_nf0fv0", notef0_format::create},
    {"_f0env0", f0_embedding_predictor_ncsn::create},
    {"_f0gdv0", f0_gru_decoder::create},
    {"_nbfmv0", make_plain<notebend_format>},
    {"_nbcgv0", make_plain<centralized_notebend_gru>},
    {"_durfv0", duration_format::create},
    {"_durfv1", duration_format::create},
    {"_pdcnv0", make_duration_cnn<false, false>},
    {"_pdcnv1", make_duration_cnn<true, false>},
    {"_pdcnv2", make_duration_cnn<true, true>},
    {"_mspfv0", make_plain<modulation_spectrum_postfilter>},
    {"_vwrpv0", vocoder_pmf_output_layers::create},
    {"_ppdsv0", make_plain<downscale_filterbank>},
    {"_ppusv0", make_plain<upscale_filterbank>},
    {"_lprfv0", linear_prediction_filter::create},
    {"_vocfv0", make_versioned<vocoder_format::create, 0>},
    {"_vocfv1", make_versioned<vocoder_format::create, 1>},
    {"_vocfv2", make_versioned<vocoder_format::create, 2>},
    {"_vwrv0", make_versioned<vocoder_generic_autoregressive::create, 0>},
    {"_vwrv1", make_versioned<vocoder_generic_autoregressive::create, 1>},
    {"_vwrv2", make_versioned<vocoder_generic_autoregressive::create, 2>},
    {"_vwnv0", make_versioned<vocoder_generic_autoregressive::create, 0>},
    {"_ftmfv0", make_versioned<folded_timbre_format::create, 0>},
    {"_ftmfv1", make_versioned<folded_timbre_format::create, 1>},
    {"_ftmfv2", make_versioned<folded_timbre_format::create, 2>},
    {"_ftmdv0", make_versioned<folded_timbre_decoder::create, 0>},
    {"_ftmdv1", make_versioned<folded_timbre_decoder::create, 1>},
    {"_ftagv0", make_versioned<timbre_embedding_predictor_argru::create, 0>},
    {"_ftagv1", make_versioned<timbre_embedding_predictor_argru::create, 1>},
    {"_ftarv0", make_versioned<folded_timbre_autoregressive::create, 0>},
    {"_ftarv1", make_versioned<folded_timbre_autoregressive::create, 1>},
    {"_ftarv2", make_versioned<folded_timbre_autoregressive::create, 2>},
    {"_g4tgv0", make_plain<folded_lcod_generator_ar>},
    {"_teefv0", tts_e2e_format::create},
    {"_tarpv0", tts_non_attentive_arpn::create},
    {"_ttsgv0", make_plain<tts_generator>},
    {"_ttsgv1", make_plain<tts_generator>},
};

} // namespace

// Has to run before a model image is loaded, because nodes are built through the factories
// registered here. For example, a node tagged _nf0fv0 is built by notef0_format::create from its
// payload, and a null result there means the payload was refused.
void attach_handlers(hnni::loader& target)
{
    // Blocks go in before families. As the first factory of a tag is kept, a family entry reusing
    // a block's tag would have no effect, so new family tags must differ from the block tags.
    register_block_tags(target);
    register_tag_factories(target, family_tags);
}

} // namespace qlslab::loader
