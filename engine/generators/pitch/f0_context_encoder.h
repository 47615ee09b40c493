#pragma once
// Turns what is known of an utterance before its pitch (note features, phoneme and language
// ids, frames per note and per phoneme, a style vector) into the frame-rate condition and
// frames sequences of the distilled pitch samplers. Keeps nothing between calls; one call at
// a time (its recurrent children hold state during a call).

#include "engine/inference/component.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace hnni {
class layer_bigru;
class layer_embedding;
class loader;
}

namespace qlx {

class f0_context_encoder : public hnni::component {
public:
    explicit f0_context_encoder(hnni::backend* owner) : hnni::component(owner) {}
    static void attach_handler(hnni::loader& target);
    // 4 bytes, kept and copied but not read.
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // Phoneme and language embeddings, note and phoneme BiGRUs, trunk, two heads.
    bool configure_children() override;

    // Both outputs get one frame per frame of the larger of the note and phoneme totals.
    void encode(hnni::sequence& condition_out, hnni::sequence& frames_out, const hnni::sequence& note_features,
                const std::vector<std::int32_t>& phoneme_ids, const std::vector<std::int32_t>& note_frames,
                const std::vector<std::int32_t>& phoneme_frames, const hnni::vector& style,
                const std::vector<std::int32_t>& language_ids);
    void encode_phonemes(hnni::sequence& out, const std::vector<std::int32_t>& phoneme_ids);

    std::int32_t m_parameter = 0;
    hnni::layer_embedding* m_phoneme_embedding = nullptr;
    hnni::layer_embedding* m_language_embedding = nullptr;
    hnni::layer_bigru* m_note_bigru = nullptr;
    hnni::layer_bigru* m_phoneme_bigru = nullptr;
    hnni::module* m_trunk = nullptr;
    hnni::module* m_condition_head = nullptr;
    hnni::module* m_frames_head = nullptr;
};

} // namespace qlx
