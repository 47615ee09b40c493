#pragma once
// The code stage of the VQ-VAE timbre sampler. The frame prediction stack draws the codes of one
// frame codebook after codebook (each stage predicts a distribution over its codebook, draws
// with its own PCG32 engine and passes the code's embedding on); the GRU code sampler runs a
// GRU over the frames whose input is the latent frame joined with the previous frame's code
// embeddings, re-seeding the stack at the first frame of every seed group. Streaming; one
// thread at a time.

#include "engine/generators/vqx/pcg32.h"
#include "engine/generators/vqx/seed_generator.h"
#include "engine/inference/component.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace hnni {
class layer_embedding;
class layer_grucell;
}

namespace halvenor::timbre_vqvae {

class frame_pred_stack : public hnni::component {
public:
    frame_pred_stack(hnni::backend* owner, std::int32_t embedding_size, std::int32_t second)
        : hnni::component(owner), m_embedding_size(embedding_size), m_second(second)
    {
    }
    // 8 bytes: the stage embedding size and a value kept but not read.
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // The engine keeps its state.
    void reset() override;
    // Head, bridge and embedding per stage, the last without a bridge (3S - 1 children);
    // every embedding of the stage embedding size.
    bool configure_children() override;

    int stage_count() const { return static_cast<int>(m_stages.size()); }
    int total_size() const { return m_embedding_size * stage_count(); }
    void reseed(std::uint32_t seed) { m_engine.seed(seed); }
    // Draws the stage_count() codes of one frame and writes their embeddings into previous.
    void sample(std::int32_t* codes, hnni::vector& previous, const hnni::vector& features, float logit_scale);

    struct stage {
        hnni::module* head;
        hnni::module* bridge; // null for the last stage
        hnni::layer_embedding* embedding;
    };

    std::int32_t m_embedding_size;
    std::int32_t m_second;
    std::vector<stage> m_stages;
    qlx::vqx::pcg32 m_engine;

private:
    hnni::sequence m_stage_input;
    hnni::sequence m_embedding;
    hnni::sequence m_head_output;
    hnni::sequence m_bridge_output;
    std::vector<double> m_weights;
};

class timbre_sampler_decoder_gruv2 : public hnni::component {
public:
    timbre_sampler_decoder_gruv2(hnni::backend* owner, std::int32_t codes_per_frame)
        : hnni::component(owner), m_codes_per_frame(codes_per_frame)
    {
    }
    // 4 bytes: the codes per frame.
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    void reset() override;
    // The stack (one stage per code of a frame), a GRU cell whose input holds a latent frame and
    // every stage's embedding, the output network.
    bool configure_children() override;

    int codes_per_frame() const { return m_codes_per_frame; }
    // codes gets codes_per_frame() codes per latent frame; one seed per latent frame (frames
    // without one continue the engine).
    void decode(std::vector<std::int32_t>& codes, const hnni::sequence& latents,
                const std::vector<qlx::vqx::code_seed>& seeds, float logit_scale);

    std::int32_t m_codes_per_frame;
    frame_pred_stack* m_stack = nullptr;
    hnni::layer_grucell* m_cell = nullptr;
    hnni::module* m_output_network = nullptr;

private:
    std::unique_ptr<hnni::vector> m_previous;
    std::unique_ptr<hnni::vector> m_gru_input;
    hnni::sequence m_hidden;
    hnni::sequence m_output;
};

} // namespace halvenor::timbre_vqvae
