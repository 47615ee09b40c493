/*
 * Ties each building-block tag to the function that builds its component. The table pairs tags
 * with plain function pointers of one signature, and a create that takes an extra version or flag
 * is wrapped in a template that fixes that argument. attach_handlers walks the table once and
 * gives the loader one handler per row, bound to the backend of the loader's pool. When a handler
 * runs, it passes the node's payload to its maker and returns the component it gets.
 */
#include "engine/models/blocks/registry/registry.h"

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

#include <utility>

namespace qlslab::loader {

namespace {

using maker = std::unique_ptr<hnni::component> (*)(hnni::backend*, const unsigned char*, int);

// Classes without a payload: any payload is accepted and ignored.
template <typename T>
std::unique_ptr<hnni::component> make_plain(hnni::backend* owner, const unsigned char*, int)
{
    return std::make_unique<T>(owner);
}

// The version is a template argument so that each instance keeps the three-parameter signature of
// maker and fits in the table. A node tagged _psv2 reaches make_phoneset<2>, which calls
// phoneset::create with version 2.
template <int Version>
std::unique_ptr<hnni::component> make_phoneset(hnni::backend* owner, const unsigned char* data, int size)
{
    return phoneset::create(owner, data, size, Version);
}

// Both style book tags share one create: _stbkv0 passes false for Nested and _stbkv1 passes true,
// so the tag decides which arrangement create is told to expect.
template <bool Nested>
std::unique_ptr<hnni::component> make_style_book(hnni::backend* owner, const unsigned char* data, int size)
{
    return style_book::create(owner, data, size, Nested);
}

// A new version of this layer needs its own row in the table as well as support in create, since
// the number comes from the tag's row and not from the payload.
template <int Version>
std::unique_ptr<hnni::component> make_gaussian(hnni::backend* owner, const unsigned char* data, int size)
{
    return gaussian_output_layer::create(owner, data, size, Version);
}

template <int Version>
std::unique_ptr<hnni::component> make_gated_conv(hnni::backend* owner, const unsigned char* data, int size)
{
    return gated_noncausal_conv1d::create(owner, data, size, Version);
}

// In registration order; the model families register theirs after these.
const std::pair<const char*, maker> block_tags[] = {
    {"cmpu0", make_plain<maxmin_normalizer>},
    {"cmpu1", make_plain<meanstd_normalizer>},
    {"_dctov0", make_plain<dct_operator>},
    {"_cysev0", cyclical_scalar_encoder::create},
    {"_cosev0", make_plain<coarse_scalar_encoder>},
    {"_psv0", make_phoneset<0>},
    {"_psv1", make_phoneset<1>},
    {"_psv2", make_phoneset<2>},
    {"_taltv0", lookup_table::create},
    {"_taffv0", tabular_feature_format::create},
    {"_stbkv0", make_style_book<false>},
    {"_stbkv1", make_style_book<true>},
    {"_colv0", make_plain<categorical_output_layer>},
    {"_mcolv0", make_plain<multi_categorical_output_layer>},
    {"_gaolv0", make_gaussian<0>},
    {"_gaolv1", make_gaussian<1>},
    {"_dgmmv1", diagonal_gmm_output_layer::create},
    {"_resv0", make_plain<residual_layer>},
    {"_bc1dv0", baseline_cnn::create},
    {"_un1dv0", unet1d::create},
    {"_gnc1v0", make_gated_conv<0>},
    {"_gnc1v1", make_gated_conv<1>},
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

void attach_handlers(hnni::loader& target)
{
    // Each handler keeps a copy of this raw pointer, so the backend must outlive the last call of
    // a handler.
    hnni::backend* owner = target.pool().backend();
    for (const auto& [tag, make] : block_tags) {
        // The init-capture copies the function pointer into the closure, so the handler does not
        // refer to the loop's binding. The list of components is left unnamed because makers take
        // only the payload.
        target.register_handler(tag, [owner, make = make](const unsigned char* data, int size,
                                                          std::vector<const hnni::component*>) {
            // A null from a maker, its way to refuse a payload, goes back to the loader unchanged.
            return make(owner, data, size);
        });
    }
}

} // namespace qlslab::loader
