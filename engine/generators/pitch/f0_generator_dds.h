#pragma once
// The generator of the distilled (dds) pitch models: it turns the notes and phonemes of a
// request into the sampler's inputs (frame counts, a transposition into the model's pitch
// range, note features and languages, per-frame strengths and control values, a seed
// schedule), runs its distilled pitch sampler once and returns one pitch value per frame,
// transposed back. One run at a time per generator.

#include "engine/inference/component.h"
#include "engine/generators/pitch/f0_note.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hnni {
class loader;
}

namespace qlx {

class f0_distilled_sampler;

// Values from a model's configuration; negative (and NaN) entries keep the generator's own,
// control_offset is always taken.
struct f0_dds_settings {
    float neutral_strength;
    float u_factor;
    float rap_strength_factor;
    float control_offset;
    float control_scale;
    std::int32_t lowest_pitch;
    std::int32_t highest_pitch;
    float fixed_t;
};

class f0_generator_dds : public hnni::component {
public:
    using hnni::component::component;
    // The three generator tags, then the three samplers and the rap-aware format.
    static void attach_handler(hnni::loader& target);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // Exactly one child, a distilled pitch sampler.
    bool configure_children() override;

    void apply_settings(const f0_dds_settings& settings);
    bool has_v2_or_v3_sampler() const;
    bool has_v3_sampler() const;

    // out gets one pitch value per frame. The notes keep their pitches; their rap intonation and
    // tone are rewritten (by the measured drift and offset with a version 3 sampler).
    // strength is s0; seed_word holds the seed value in bits 0-31 and the style flag in 32-39.
    void generate(std::vector<float>& out, std::vector<api::f0_note>& notes,
                  const std::vector<std::string>& phoneme_names, const std::vector<float>& phoneme_durations,
                  const std::vector<std::string>& languages, const std::vector<float>& controls, float strength,
                  float u_factor, std::uint64_t seed_word);

    f0_distilled_sampler* m_sampler = nullptr;
    float m_neutral_strength = 0.8f;
    float m_u_factor = 1.0f;
    float m_rap_strength_factor = 0.7f;
    float m_control_offset = 0.0f;
    float m_control_scale = 1.0f;
    std::int32_t m_lowest_pitch = 36;
    std::int32_t m_highest_pitch = 79;
    float m_fixed_t = 0.995f;
};

// Frames of each phoneme: nearest((t + d) / P) − nearest(t / P) in single precision.
std::vector<std::int32_t> dds_phoneme_frames(const std::vector<float>& durations, float frame_period);
// Per-frame control values over `frames` note frames: offset + scale × the control's deviation
// from 1, limited to [-1, 1]; frames past the curve's end hold the offset.
std::vector<float> dds_control_values(const std::vector<float>& controls, std::size_t frames, float offset,
                                      float scale);
// The shift that brings the notes into [lowest, highest]; the lower bound wins.
std::int32_t dds_transposition(const std::vector<api::f0_note>& notes, std::int32_t lowest, std::int32_t highest);

} // namespace qlx
