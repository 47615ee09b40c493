#pragma once
// Conditioning of the VQ-VAE timbre model: each segment's context vector is summarised by a
// segment network, the summary spread over the segment's frames with the frame's position, and
// joined per frame with the frame's scalar, token vector and optionally its phoneset
// embedding and style; a frame network maps the joined frames. Streaming: inputs the segment
// network has not answered for yet wait in queues. One thread at a time.

#include "engine/inference/component.h"

#include <cstdint>
#include <deque>
#include <memory>

namespace hnni {
class layer_embedding;
}

namespace halvenor::timbre_vqvae {

class timbre_context_encoder : public hnni::component {
public:
    using hnni::component::component;

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    void reset() override;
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
    hnni::layer_embedding* m_phoneset_embedding = nullptr;

private:
    std::size_t ready_frames() const;
    void assemble(std::size_t frames);

    std::deque<std::int32_t> m_frame_counts;
    std::deque<std::unique_ptr<hnni::vector>> m_summaries;
    std::deque<float> m_positions;
    std::deque<float> m_scalars;
    std::deque<std::unique_ptr<hnni::vector>> m_tokens;
    std::deque<std::unique_ptr<hnni::vector>> m_styles;
    std::deque<std::int32_t> m_indices;
    hnni::sequence m_segment_summaries;
    hnni::sequence m_assembled;
    std::unique_ptr<hnni::vector> m_embedding_row;
    std::int32_t m_frame_counter = -1;
    bool m_style_given = false;
    bool m_index_given = false;
    bool m_final = false;
};

} // namespace halvenor::timbre_vqvae
