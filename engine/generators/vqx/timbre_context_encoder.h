#pragma once
// Conditioning of the VQ-VAE timbre model: each segment's context vector is summarised by a
// segment network, the summary spread over the segment's frames with the frame's position, and
// joined per frame with the frame's scalar, token vector and optionally its phoneset
// embedding and style; a frame network maps the joined frames. Streaming: inputs the segment
// network has not answered for yet wait in queues. One thread at a time.

#include "engine/generators/timbre/timbre_context_encoder_base.h"

namespace halvenor::timbre_vqvae {

class timbre_context_encoder : public qlx::timbre_context_encoder_base {
public:
    using qlx::timbre_context_encoder_base::timbre_context_encoder_base;

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // Segment network, frame network, optionally the phoneset embedding.
    bool configure_children() override;

    // One call per chunk: frame counts (and phoneset indices) one per context vector; scalars,
    // tokens (and styles) one per frame. Styles and indices may be null; indices count only
    // when the model has the embedding.
    void encode(hnni::sequence* out, const float* scalars, const hnni::sequence& contexts,
                const hnni::sequence& tokens, const hnni::sequence* styles, const std::int32_t* frame_counts,
                const std::int32_t* phoneset_indices);

    hnni::module* m_segment_network = nullptr;
    hnni::module* m_frame_network = nullptr;
};

} // namespace halvenor::timbre_vqvae
