/*
 * Registers one handler per node tag, each turning a node's raw bytes into a component or
 * returning null. Pipeline and spectrum generator nodes pass their bytes on to a create function,
 * while the filter nodes are decoded here: exact size first, then the overlap factor, then the
 * remaining fields. The handlers hold the pool's backend as a plain pointer, so it must outlive
 * them.
 */
#include "engine/vocoder/loader.h"

#include "engine/inference/byte_reader.h"
#include "engine/inference/loader.h"
#include "engine/inference/parameter_pool.h"
#include "engine/vocoder/intern/check.h"
#include "engine/vocoder/intern/ltvfilter.h"
#include "engine/vocoder/intern/pipeline_kinds.h"
#include "engine/vocoder/intern/spectrum_generator.h"

namespace nhv::loader {
namespace {

using factory_result = std::unique_ptr<hnni::component>;

constexpr const char* loader_file = "intern/loader";

// Reports a refused field; the factory then returns null and the loader refuses the node.
bool field_ok(bool ok, int line, const char* expression, const char* message = "")
{
    if (ok)
        return true;
    // fail_check is called for its report on standard error; catching its exception here turns the
    // failure into a plain false that a handler can act on.
    try {
        fail_check(loader_file, line, "operator()", expression, message);
    } catch (const check_failure&) {
    }
    return false;
}

constexpr const char* no_postfilter = "postfilter in ltvfilter is not implemented";

// Reads the first four bytes, so callers must check the size beforehand. An overlap factor below 1
// is accepted at this point and fails later, when get_fft_size is asked for a transform size.
template <typename Filter>
std::unique_ptr<Filter> filter_with_overlap(hnni::backend* backend, const unsigned char* data)
{
    auto made = std::make_unique<Filter>(backend);
    made->private_data().stft_overlap_fac = hnni::bytes::read_i32(data);
    return made;
}

// The version is captured by value and is all that distinguishes the three tags that share this
// factory.
hnni::loader::handler pipeline_nhv_factory(hnni::backend* backend, int version)
{
    return [backend, version](const unsigned char* data, int size, std::vector<const hnni::component*>) -> factory_result {
        return pipeline_nhv::create(backend, data, size, version);
    };
}

hnni::loader::handler pipeline_nhnt_factory(hnni::backend* backend, int version)
{
    return [backend, version](const unsigned char* data, int size, std::vector<const hnni::component*>) -> factory_result {
        return pipeline_nhnt::create(backend, data, size, version);
    };
}

} // namespace

void attach_handlers(hnni::loader& target)
{
    hnni::backend* backend = target.pool().backend();
    target.register_handler("_nhvpl1", pipeline_nhv_factory(backend, 1));
    target.register_handler("_nhvpl2", pipeline_nhv_factory(backend, 2));
    target.register_handler("_nhvpl3", pipeline_nhv_factory(backend, 3));
    target.register_handler("_nhntv1", pipeline_nhnt_factory(backend, 1));
    target.register_handler("_nhntv2", pipeline_nhnt_factory(backend, 2));
    // Nine bytes: overlap factor at 0, postfilter flag at 4, cepstrum size at 5. The cepstrum size
    // is only checked to be positive and is not stored in the filter. The || chain stops at the
    // first refused field, so one node gives at most one report.
    target.register_handler("_ltvfl0", [backend](const unsigned char* data, int size,
                                                 std::vector<const hnni::component*>) -> factory_result {
        if (size != 9)
            return nullptr;
        auto made = filter_with_overlap<ltvfilter_homo>(backend, data);
        if (!field_ok(data[4] == 0, 140, "!has_postfilter", no_postfilter) ||
            !field_ok(hnni::bytes::read_i32(data + 5) > 0, 142, "size_cepstrum > 0"))
            return nullptr;
        return made;
    });
    // Same nine-byte layout, but the last field is the hop size the network expects. It is stored
    // unchecked here and compared with the actual hop when the generator is built at the first
    // step.
    target.register_handler("_ltvfl1", [backend](const unsigned char* data, int size,
                                                 std::vector<const hnni::component*>) -> factory_result {
        if (size != 9)
            return nullptr;
        auto made = filter_with_overlap<ltvfilter_resp>(backend, data);
        if (!field_ok(data[4] == 0, 161, "!has_postfilter", no_postfilter))
            return nullptr;
        made->set_expected_hop_size(hnni::bytes::read_i32(data + 5));
        return made;
    });
    // Thirteen bytes: the FFT size sits at 5 and the cepstrum size at 9. Both are only checked to
    // be positive; the filter derives its transform size from the hop and the overlap factor.
    target.register_handler("_ltvfs1", [backend](const unsigned char* data, int size,
                                                 std::vector<const hnni::component*>) -> factory_result {
        if (size != 13)
            return nullptr;
        auto made = filter_with_overlap<ltvfilter_simple>(backend, data);
        if (!field_ok(data[4] == 0, 181, "!has_postfilter", no_postfilter) ||
            !field_ok(hnni::bytes::read_i32(data + 5) > 0, 183, "fft_size > 0") ||
            !field_ok(hnni::bytes::read_i32(data + 9) > 0, 185, "size_cepstrum > 0"))
            return nullptr;
        return made;
    });
    target.register_handler("_cepsg1", [backend](const unsigned char* data, int size,
                                                 std::vector<const hnni::component*>) -> factory_result {
        return spectrum_generator::create(backend, data, size);
    });
}

} // namespace nhv::loader
