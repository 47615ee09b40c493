#pragma once
// The gen5 pitch network: note and phoneme encoders, a frame network that turns per-frame
// inputs into a condition sequence, a mean curve drawn at temperature 0, and a decoder that
// adds sampled detail. The attribute variant samples an attribute vector per note and feeds it
// to the frames. One generation at a time per instance.

#include "engine/inference/component.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hnni {
class layer_bigru;
class layer_embedding;
}

namespace qlslab {
class stochastic_continuous;
}

namespace qlx {

class f0_decoder_ar_proxy;
class f0_decoder_base;
class iterative_seed;
class phoneticf0_format;

struct f0_pitch_options {
    float temperature = 1.0f;           // decoder temperature on voiced frames
    float attribute_temperature = 0.0f; // per-note attribute sampling
    float range = 0.5f;                 // half-width of the decoder's soft range on voiced frames
    std::int32_t seed = 0;              // salt of the contextual seeds
};

class f0_gen5 : public hnni::component {
public:
    f0_gen5(hnni::backend* owner, bool with_attributes);
    ~f0_gen5() override;

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // 11 children (13 with attributes); the constant features must be a vector, and a format
    // that declares attributes needs the attribute variant.
    bool configure_children() override;

    // out receives one pitch value per frame: the larger of the note and phoneme frame totals.
    void generate(hnni::sequence& out, const hnni::sequence& note_features, const std::vector<std::string>& phonemes,
                  const std::vector<std::int32_t>& note_frames, const std::vector<std::int32_t>& phoneme_frames,
                  const iterative_seed& note_key_seed, const iterative_seed& seed,
                  const std::vector<double>& strength_override, const std::string& language, f0_pitch_options options);
    void encode_phonemes(hnni::sequence& out, const std::vector<std::string>& phonemes, const std::string& language);
    void sample_note_attributes(hnni::sequence& out, const hnni::sequence& note_encodings,
                                const iterative_seed& note_key_seed, float attribute_temperature);

    bool m_with_attributes;
    phoneticf0_format* m_format = nullptr;
    hnni::layer_embedding* m_phoneme_embedding = nullptr;
    hnni::layer_embedding* m_language_embedding = nullptr;
    hnni::layer_bigru* m_note_encoder = nullptr;
    hnni::layer_bigru* m_phoneme_encoder = nullptr;
    hnni::module* m_attribute_net = nullptr;
    qlslab::stochastic_continuous* m_attribute_layer = nullptr;
    hnni::module* m_frame_in = nullptr;
    hnni::module* m_frame_out = nullptr;
    hnni::layer_bigru* m_frame_rnn = nullptr;
    qlslab::stochastic_continuous* m_mean_layer = nullptr;
    std::unique_ptr<f0_decoder_ar_proxy> m_owned_decoder;
    f0_decoder_base* m_decoder = nullptr;
    hnni::vector* m_constant_features = nullptr;

private:
    struct frame_layout;
    void assemble_frames(hnni::sequence& frames, const frame_layout& layout, const hnni::sequence& notes,
                         const hnni::sequence& attributes, const hnni::sequence& phonemes,
                         const std::vector<std::int32_t>& note_frames, const std::vector<std::int32_t>& phoneme_frames,
                         const std::string& language) const;
    void decoder_schedules(std::vector<float>& ranges, std::vector<float>& temperatures,
                           const std::vector<std::string>& phonemes, const std::vector<std::int32_t>& phoneme_frames,
                           const std::vector<double>& strength_override, const std::string& language,
                           const f0_pitch_options& options, std::size_t frames) const;
};

// The 15-point quadratic Savitzky–Golay smoothing of a curve, taps outside it skipped without
// rescaling the others.
void smooth_savitzky_golay(hnni::sequence& out, const std::vector<float>& curve, hnni::backend* maker);

} // namespace qlx
