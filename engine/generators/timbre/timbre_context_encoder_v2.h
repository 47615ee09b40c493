#pragma once
// First stage of the code-switching timbre sampler: a stream of phoneme vectors with per-frame
// side inputs (a frame value, a constant frame, a language index, style weights) becomes two
// per-frame conditioning streams. A phoneme network encodes the phonemes; each encoding is
// repeated over its phoneme's frames, scaled, and joined with the frame's position inside its
// phoneme and its side inputs; two output networks map the joined frames. Inputs the phoneme
// network has not answered for yet wait in queues. One thread at a time.

#include "engine/generators/timbre/timbre_context_encoder_base.h"

namespace hnni {
class loader;
}

namespace qlx {

class timbre_context_encoder_v2 : public timbre_context_encoder_base {
public:
    using timbre_context_encoder_base::timbre_context_encoder_base;
    static void attach_handler(hnni::loader& target);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // Phoneme network, output network 2, output network 1, then optionally the language embedding.
    bool configure_children() override;

    // One call per chunk: w, the constant frames and the styles hold one entry per frame; frame
    // counts, language indices and phoneme scales one per phoneme vector of context. Styles,
    // language indices and phoneme scales may be null. Language indices count only when the
    // model has a language embedding.
    void encode(hnni::sequence* out1, hnni::sequence* out2, const float* w, const hnni::sequence& context,
                const hnni::sequence& constant, const hnni::sequence* styles, const std::int32_t* frame_counts,
                const std::int32_t* language_indices, const float* phoneme_scales);

    hnni::module* m_phoneme_network = nullptr;
    hnni::module* m_output1 = nullptr;
    hnni::module* m_output2 = nullptr;
};

} // namespace qlx
