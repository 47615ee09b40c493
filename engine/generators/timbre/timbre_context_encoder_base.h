#pragma once
// The streaming core of the timbre context encoders. Per-unit inputs (frame count, scale,
// embedding index) wait in queues for the unit network's codes; each code is spread over its
// unit's frames and joined per frame with its position inside the unit, the frame's value,
// the frame vector and optionally the unit's embedding row and the frame's style. Derived
// encoders own the networks and map the joined frames. One thread at a time.

#include "engine/inference/component.h"

#include <cstdint>
#include <deque>
#include <memory>

namespace hnni {
class layer_embedding;
}

namespace qlx {

class timbre_context_encoder_base : public hnni::component {
public:
    using hnni::component::component;
    void reset() override;

    // The table the units' embedding indices are looked up in; null when the model has none.
    hnni::layer_embedding* m_embedding = nullptr;

protected:
    // Takes the embedding table from child `at` when there is one, then resets; false when
    // that child is no embedding.
    bool configure_embedding(std::size_t at);

    // Queues one chunk and runs the unit network over its context. Frame counts, embedding
    // indices and scales hold one entry per unit of context; values, frame vectors and styles
    // one per frame. Styles, indices and scales may be null; the first chunk of a stream decides
    // whether styles and (given a table) indices are joined. Returns the frames whose every
    // input has arrived, joined, or null when there are none; a stream's first chunk without
    // frames is dropped whole. Call count_frames once the chunk's outputs are made.
    const hnni::sequence* join_chunk(hnni::module& unit_network, const hnni::sequence& context, const float* values,
                                     const hnni::sequence& frame_vectors, const hnni::sequence* styles,
                                     const std::int32_t* frame_counts, const std::int32_t* embedding_indices,
                                     const float* unit_scales);
    void count_frames(std::size_t frames);

private:
    // Frames whose every input is queued.
    std::size_t ready_frames() const;
    void assemble(std::size_t frames, bool final);

    std::deque<std::unique_ptr<hnni::vector>> m_frame_vectors;
    std::deque<std::unique_ptr<hnni::vector>> m_styles;
    std::deque<std::unique_ptr<hnni::vector>> m_expanded;
    std::deque<std::int32_t> m_frame_counts;
    std::deque<std::int32_t> m_indices;
    std::deque<float> m_positions;
    std::deque<float> m_values;
    std::deque<float> m_scales;
    hnni::sequence m_unit_codes;
    hnni::sequence m_joined;
    std::unique_ptr<hnni::vector> m_embedding_row;
    std::int32_t m_frames_received = -1;
    bool m_style_given = false;
    bool m_index_given = false;
};

} // namespace qlx
