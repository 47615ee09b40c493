#include "engine/models/families/registry/family_tags.h"

#include "engine/inference/loader.h"
#include "engine/models/blocks/registry/block_tags.h"
#include "engine/models/families/duration/duration_format.h"
#include "engine/models/families/duration/phoneme_duration_cnn.h"
#include "engine/models/families/vocoder/filterbanks.h"
#include "engine/models/families/vocoder/linear_prediction_filter.h"


namespace qlslab::loader {

namespace {

template <bool Conditioned, bool LanguageEmbedded>
std::unique_ptr<hnni::component> make_duration_cnn(hnni::backend* owner, const unsigned char*, int)
{
    return std::make_unique<phoneme_duration_cnn>(owner, Conditioned, LanguageEmbedded);
}

// In registration order.
const tag_factory family_tags[] = {
    {"_durfv0", duration_format::create},
    {"_durfv1", duration_format::create},
    {"_pdcnv0", make_duration_cnn<false, false>},
    {"_pdcnv1", make_duration_cnn<true, false>},
    {"_pdcnv2", make_duration_cnn<true, true>},
    {"_ppdsv0", make_plain<downscale_filterbank>},
    {"_ppusv0", make_plain<upscale_filterbank>},
    {"_lprfv0", linear_prediction_filter::create},
};

} // namespace

void attach_handlers(hnni::loader& target)
{
    register_block_tags(target);
    register_tag_factories(target, family_tags);
}

} // namespace qlslab::loader
