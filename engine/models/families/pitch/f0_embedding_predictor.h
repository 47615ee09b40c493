#pragma once
// Draws one pitch embedding per note by annealed Langevin dynamics over a fixed ladder of
// noise levels with a noise-conditional score network, conditioned on the note's row and on
// the embedding drawn for the note before. The previous embedding carries across forward
// calls until reset. Randomness comes from the backend's generator. One thread at a time.

#include "engine/inference/component.h"

#include <cstdint>
#include <memory>

namespace hnni {
class layer_embedding;
class sequential;
}

namespace qlslab {

class notef0_format;

class f0_embedding_predictor_ncsn : public hnni::module {
public:
    f0_embedding_predictor_ncsn(hnni::backend* owner, std::int32_t embedding_size, std::int32_t context_size)
        : hnni::module(owner), m_embedding_size(embedding_size), m_context_size(context_size)
    {
    }
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // Clears the previous embedding.
    void reset() override;
    // Format, noise levels, context encoder, score network and one-value level embedding,
    // with at least one noise level per level column.
    bool configure_children() override;
    // One embedding per note row.
    void forward(hnni::sequence* out, const hnni::sequence& in) override;
    // Refines the state, the previous note's embedding, into the embedding of this row's note.
    void sample(const hnni::vector& row);

    std::int32_t m_embedding_size;
    std::int32_t m_context_size;
    notef0_format* m_format = nullptr;
    hnni::vector* m_noise_levels = nullptr;
    hnni::sequential* m_context_encoder = nullptr;
    hnni::sequential* m_score_network = nullptr;
    hnni::layer_embedding* m_level_embedding = nullptr;
    float m_temperature = 1.0f;
    std::int32_t m_steps_per_level = 100;
    std::unique_ptr<hnni::vector> m_state;

private:
    std::unique_ptr<hnni::vector> m_context_input;
    std::unique_ptr<hnni::vector> m_noise;
    std::unique_ptr<hnni::vector> m_level_value;
    hnni::sequence m_context;
    hnni::sequence m_score_input;
    hnni::sequence m_score_output;
};

} // namespace qlslab
