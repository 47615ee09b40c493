/*
 * Connects the tag strings of stored components to the functions that build them, by registering
 * one loader handler per table row. When a handler runs, it passes the backend and the raw payload
 * to the row's factory and returns the result. Some rows share one create function and differ only
 * in the constant bound to it, so a tag selects both the type and its variant. Tags must be
 * registered before the loader meets them, and a changed tag string would no longer match existing
 * data.
 */
#include "engine/models/blocks/registry/block_tags.h"

#include "engine/inference/loader.h"
#include "engine/inference/parameter_pool.h"
#include "engine/models/blocks/convolution/causal_convolutions.h"
#include "engine/models/blocks/convolution/gated_noncausal_conv1d.h"
#include "engine/models/blocks/convolution/noncausal_wavenet.h"
#include "engine/models/blocks/convolution/residual_layer.h"
#include "engine/models/blocks/convolution/unet1d.h"
#include "engine/models/blocks/distributions/categorical_layers.h"
#include "engine/models/blocks/distributions/continuous_layers.h"
#include "engine/models/blocks/features/dct_operator.h"
#include "engine/models/blocks/features/phoneset.h"
#include "engine/models/blocks/features/scalar_encoders.h"
#include "engine/models/blocks/features/style_book.h"
#include "engine/models/blocks/features/tabular_feature_format.h"
#include "engine/models/blocks/normalizers/normalizers.h"
#include "engine/models/blocks/recurrent/autoregressive_decoder.h"
#include "engine/models/blocks/recurrent/gru_stack.h"
#include "engine/models/blocks/recurrent/wavenet.h"
#include "engine/models/blocks/recurrent/wavernn.h"

namespace qlslab {

namespace {

// In registration order; the model families register theirs after these.
const tag_factory block_tags[] = {
    {"cmpu0", make_plain<maxmin_normalizer>},
    {"cmpu1", make_plain<meanstd_normalizer>},
    {"_dctov0", make_plain<dct_operator>},
    {"_cysev0", cyclical_scalar_encoder::create},
    {"_cosev0", make_plain<coarse_scalar_encoder>},
    {"_psv0", make_versioned<phoneset::create, 0>},
    {"_psv1", make_versioned<phoneset::create, 1>},
    {"_psv2", make_versioned<phoneset::create, 2>},
    {"_taltv0", lookup_table::create},
    {"_taffv0", tabular_feature_format::create},
    {"_stbkv0", make_versioned<style_book::create, false>},
    {"_stbkv1", make_versioned<style_book::create, true>},
    {"_colv0", make_plain<categorical_output_layer>},
    {"_mcolv0", make_plain<multi_categorical_output_layer>},
    {"_gaolv0", make_versioned<gaussian_output_layer::create, 0>},
    {"_gaolv1", make_versioned<gaussian_output_layer::create, 1>},
    {"_dgmmv1", diagonal_gmm_output_layer::create},
    {"_resv0", make_plain<residual_layer>},
    {"_bc1dv0", baseline_cnn::create},
    {"_un1dv0", unet1d::create},
    {"_gnc1v0", make_versioned<gated_noncausal_conv1d::create, 0>},
    {"_gnc1v1", make_versioned<gated_noncausal_conv1d::create, 1>},
    {"_ncwnv0", noncausal_wavenet::create},
    {"_gdbiv0", gru_decoder_bidirectional::create},
    {"_gstkv0", gru_stack::create},
    {"_cdccv0", causal_dilated_conv1d_continuous::create},
    {"_cdcqv0", causal_dilated_conv1d_quantized::create},
    {"_cdc1v0", causal_dilated_conv1d::create},
    {"_ardev0", autoregressive_decoder::create},
    {"_wnv0", wavenet::create},
    {"_wrqv0", make_plain<quantized_input_layer>},
    {"_wrv0", wavernn::create},
    {"_wgv0", wavegru::create},
};

} // namespace

// Nothing here depends on the table above, so other tables of tag_factory rows can be registered
// through the same function, in the order of their rows.
void register_tag_factories(hnni::loader& target, std::span<const tag_factory> factories)
{
    // Handlers capture this raw backend pointer and keep it for later calls, so the backend must
    // outlive the handlers registered on the loader.
    hnni::backend* owner = target.pool().backend();
    for (const tag_factory& entry : factories) {
        // The factory is copied into the handler, so building a component does not refer back to
        // the row. The component list in the third parameter is ignored: a factory sees only the
        // payload, and networks look up their children later, in configure_children.
        target.register_handler(entry.tag, [owner, make = entry.make](const unsigned char* data, int size,
                                                                      std::vector<const hnni::component*>) {
            return make(owner, data, size);
        });
    }
}

void register_block_tags(hnni::loader& target)
{
    // The array converts to a span that carries its length, so a new row is registered without a
    // count to update.
    register_tag_factories(target, block_tags);
}

} // namespace qlslab
