#pragma once
// Distilled pitch samplers: the whole pitch curve of an utterance in one pass. The notes and
// phonemes are encoded into frame-rate context, one seeded Gaussian noise value is drawn per
// frame, a distilled diffusion sampler turns noise and context into normalized pitch, which is
// smoothed lightly and mapped back to pitch units. Version 1 uses a constant style and the
// plain diffusion sampler, version 2 a style projected from the style flag and three output
// channels, version 3 the guided two-pass samplers steered by per-note drift and offset
// targets. A sampler keeps nothing between calls; one call at a time.

#include "engine/inference/component.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hnni {
class layer_linear;
class loader;
}

namespace qlx {

class f0_context_encoder;
class iterative_seed;
class phoneticf0_format;

// What a dds run hands its sampler. Per-frame lists hold one entry per note frame; frames
// beyond them (the phoneme total may be larger) repeat their last entry.
struct f0_sampler_request {
    const hnni::sequence& note_features;
    const std::vector<std::string>& phoneme_names;
    const std::vector<std::int32_t>& note_frames;
    const std::vector<std::int32_t>& phoneme_frames;
    const iterative_seed& seed; // cloned, never stepped
    const std::vector<float>& strengths;
    const std::vector<float>& step_values; // version 3
    const std::vector<float>& controls;    // version 3
    const std::vector<std::string>& languages; // one per phoneme
    float u_factor;
    std::uint64_t seed_word; // bits 32-39: the style flag
};

class f0_distilled_sampler {
public:
    virtual ~f0_distilled_sampler() = default;
    // drift_targets and offset_targets hold one entry per note; version 3 replaces them by the
    // measured drift and offset.
    virtual void sample(hnni::sequence* out, std::vector<float>& drift_targets, std::vector<float>& offset_targets,
                        const f0_sampler_request& request) = 0;
    virtual phoneticf0_format* format() const = 0;
};

class distilled_pitch_sampler : public hnni::component, public f0_distilled_sampler {
public:
    distilled_pitch_sampler(hnni::backend* owner, int version) : hnni::component(owner), m_version(version) {}

    // Format, style vector, (style projection,) context encoder, diffusion sampler; the style
    // projection maps one value onto the style vector's size.
    bool configure_children() override;
    void sample(hnni::sequence* out, std::vector<float>& drift_targets, std::vector<float>& offset_targets,
                const f0_sampler_request& request) override;
    phoneticf0_format* format() const override { return m_format; }

    int m_version;
    phoneticf0_format* m_format = nullptr;
    hnni::vector* m_style_constant = nullptr;
    hnni::layer_linear* m_style_projection = nullptr;
    f0_context_encoder* m_context_encoder = nullptr;
    hnni::component* m_diffusion_sampler = nullptr;

private:
    std::unique_ptr<hnni::vector> style_vector(std::uint64_t seed_word) const;
    void draw_noise(std::vector<std::unique_ptr<hnni::vector>>& noise, const f0_sampler_request& request,
                    std::size_t frames) const;
    void diffuse(hnni::sequence& y, const hnni::sequence& frames, const hnni::sequence& context,
                 const std::vector<std::unique_ptr<hnni::vector>>& noise, std::vector<float>& drift_targets,
                 std::vector<float>& offset_targets, const f0_sampler_request& request);
    // The light three-tap smoothing of the diffusion output, frame 0 never a neighbour.
    void smooth(hnni::sequence* out, const hnni::sequence& y) const;
};

class f0_distilled_sampler_v1 : public distilled_pitch_sampler {
public:
    explicit f0_distilled_sampler_v1(hnni::backend* owner) : distilled_pitch_sampler(owner, 1) {}
    static void attach_handler(hnni::loader& target);
    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
};

class f0_distilled_sampler_v2 : public distilled_pitch_sampler {
public:
    explicit f0_distilled_sampler_v2(hnni::backend* owner) : distilled_pitch_sampler(owner, 2) {}
    static void attach_handler(hnni::loader& target);
    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
};

class f0_distilled_sampler_v3 : public distilled_pitch_sampler {
public:
    explicit f0_distilled_sampler_v3(hnni::backend* owner) : distilled_pitch_sampler(owner, 3) {}
    static void attach_handler(hnni::loader& target);
    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
};

} // namespace qlx
