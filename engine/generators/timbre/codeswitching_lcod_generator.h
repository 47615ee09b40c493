#pragma once
// The code-switching timbre generator: phoneme segments stream in, each naming its own
// language, and timbre frames come out as the latent diffusion sampler releases them. The
// phoneme set that classifies and encodes a phoneme and the language index the sampler embeds
// may change at any segment without restarting the stream. Noise is seeded per segment from
// the phoneme tokens of the stream. One stream, and one thread, at a time.

#include "engine/generators/seeds/iterative_seed.h"
#include "engine/models/families/base/folded_lcod_generator.h"
#include "engine/inference/component.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace hnni {
class loader;
}

namespace qlx {

class timbre_rldm_sampler;

struct dds_sampling_parameters {
    float diffusion_temp = 1.0f;
    float source_temp = 1.0f;
    float guidance = 0.0f;
};

class codeswitching_lcod_generator_dds : public qlslab::folded_lcod_generator, public hnni::component {
public:
    explicit codeswitching_lcod_generator_dds(hnni::backend* owner);
    // "_rldtg0", then the latent diffusion sampler's tags.
    static void attach_handler(hnni::loader& target);

    std::unique_ptr<qlslab::folded_lcod_generator> clone() const override;
    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    qlslab::folded_timbre_format* format() const override;
    qlslab::style_book* style_book() const override { return m_style_book; }
    // The sampler, then the style book.
    bool configure_children() override;
    void reset() override { hnni::component::reset(); }

    // One segment in its own language; out receives the frames that became ready. style_weights
    // holds one list per frame of the book's style size.
    std::int32_t process_segment(hnni::sequence* out, const std::string& phoneme, const std::string& language,
                                 const hnni::sequence& features, const std::vector<std::vector<float>>& style_weights,
                                 bool final, std::int32_t seed);

    timbre_rldm_sampler* m_sampler = nullptr;
    qlslab::style_book* m_style_book = nullptr;
    // Filled by the caller before each segment; a segment takes one of each, defaults when empty.
    std::deque<dds_sampling_parameters> m_sampling_parameters;
    std::deque<float> m_phoneme_scales;

protected:
    void process_phoneme(hnni::vector* features, const hnni::sequence& normalized, bool final, std::int32_t seed,
                         float scale) override;
    void reset(bool use_postfilter) override;

private:
    hnni::sequence m_output;
    hnni::sequence m_context;
    hnni::sequence m_styles;
    streaming_contextual_seed m_seed{0};
    const std::vector<std::vector<float>>* m_segment_styles = nullptr;
    std::int32_t m_language_index = 0;
};

} // namespace qlx
