#pragma once
// Pitch generators: a list of notes in, a pitch curve out, one MIDI value (fractional
// semitones) per frame of frame_period seconds. The fourth-generation generator is itself a
// model component holding its model and style source; the third-generation one wraps a joint
// VAE/autoregressive model. One thread at a time; sampling settings, seed and style persist
// across calls and every generate leaves the model reset.

#include "engine/inference/component.h"
#include "engine/models/blocks/features/note.h"

#include <memory>
#include <vector>

namespace qlslab {

class f0_gen4;
class f0_joint_vae_ar;
class style_book;

class f0_generator {
public:
    virtual ~f0_generator() = default;
    virtual std::vector<float> generate(const std::vector<note>& notes) = 0;
    virtual float frame_period() const = 0;
};

class f0_generator_vae_ar : public f0_generator {
public:
    explicit f0_generator_vae_ar(std::unique_ptr<f0_joint_vae_ar> model);
    ~f0_generator_vae_ar() override;

    std::vector<float> generate(const std::vector<note>& notes) override;
    float frame_period() const override;
    void set_params(float latent_temperature, float guide_width);

    std::unique_ptr<f0_joint_vae_ar> m_model;
};

class f0_generator_gen4 : public f0_generator, public hnni::component {
public:
    explicit f0_generator_gen4(hnni::backend* owner) : hnni::component(owner) {}
    // A generator on the model's backend whose only child is the model.
    explicit f0_generator_gen4(std::unique_ptr<f0_gen4> model);

    std::vector<float> generate(const std::vector<note>& notes) override;
    float frame_period() const override;
    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // Restores the fixed style or the book's default style.
    void reset() override;
    // The model, then optionally a fixed style vector or a style book, whose styles must have
    // the model's style size.
    bool configure_children() override;

    void set_params(float temperature, float width);
    void seed(unsigned int s);
    // A style of another length is cut or padded with zeros to the model's style size.
    void set_style(const std::vector<float>& style);

    f0_gen4* m_model = nullptr;
    hnni::vector* m_fixed_style = nullptr;
    style_book* m_style_book = nullptr;
};

} // namespace qlslab
