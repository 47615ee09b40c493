#pragma once
// The VQ-VAE folded timbre generator: each phoneme segment becomes the two-stage sampler's
// inputs (the phoneme vector, the style per frame, the neutral token per frame and the frames'
// first values), and the frames the sampler completes are finished by the format and queued
// for the caller. One stream, and one thread, at a time.

#include "engine/inference/component.h"
#include "engine/models/families/base/folded_lcod_generator.h"

#include <memory>
#include <string>
#include <vector>

namespace halvenor::timbre_vqvae {

class vqvae_2d_diff_sampler_stu;

class folded_lcod_generator_vqx : public qlslab::folded_lcod_generator, public hnni::component {
public:
    explicit folded_lcod_generator_vqx(hnni::backend* owner);

    // Also selects the phoneset index the sampler's encoders embed.
    void set_language(const std::string& tag) override;
    qlslab::style_book* style_book() const override { return m_style_book; }
    // Only the first style-size values are used.
    void set_style_weights(const std::vector<float>& values) override;
    std::unique_ptr<qlslab::folded_lcod_generator> clone() const override;
    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    qlslab::folded_timbre_format* format() const override;
    // The sampler, then a style vector or a style book (whose default style is the start style).
    bool configure_children() override;
    void reset() override { hnni::component::reset(); }

    vqvae_2d_diff_sampler_stu* m_sampler = nullptr;
    qlslab::style_book* m_style_book = nullptr;
    float m_temperature_scale = 1.0f;

protected:
    // scale is the segment's sampling temperature.
    void process_phoneme(hnni::vector* features, const hnni::sequence& normalized, bool final, std::int32_t seed,
                         float scale) override;
    void reset(bool use_postfilter) override;

private:
    std::unique_ptr<hnni::vector> m_style;
    std::int32_t m_phoneset_index = 0;
    hnni::sequence m_output;
    hnni::sequence m_context;
    hnni::sequence m_styles;
    hnni::sequence m_tokens;
};

} // namespace halvenor::timbre_vqvae
