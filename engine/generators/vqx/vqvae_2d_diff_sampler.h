#pragma once
// The two-stage sampler of the VQ-VAE timbre model. Latent stage: the context encoder turns
// the segment context and per-frame inputs into conditioning frames, a WaveNet maps seeded
// Gaussian noise to latents under that conditioning in one pass, and the conditioning is added.
// Code stage: the GRU code sampler draws codes per latent frame and the residual decoder turns
// them into timbre frames. Frames lag their segment until the next segment (or the final call)
// fixes their seeds. One thread at a time.

#include "engine/generators/vqx/pcg32.h"
#include "engine/generators/vqx/seed_generator.h"
#include "engine/inference/component.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace hnni {
class layer_embedding;
}

namespace qlslab {
class folded_timbre_format;
class noncausal_wavenet;
}

namespace halvenor::timbre_vqvae {

class timbre_context_encoder;
class timbre_sampler_decoder_gruv2;
class vqvae_2d_residual;

class vqvae_2d_diff_sampler_stu : public hnni::component {
public:
    vqvae_2d_diff_sampler_stu(hnni::backend* owner, const std::int32_t words[4]);
    // 16 bytes: noise size, first and second token part, a value kept but not read.
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    void reset() override;
    // Format, token embedding, context encoder, residual decoder, latent WaveNet, code sampler;
    // the token parts within a token, one code per codebook.
    bool configure_children() override;

    // One entry of frame_counts, seeds and temperatures per context vector; styles, tokens and
    // scalars one per frame. out receives the frames completed by this call.
    void run(hnni::sequence* out, const hnni::sequence& contexts, const hnni::sequence& styles,
             const hnni::sequence& tokens, const float* scalars, const std::int32_t* frame_counts,
             const std::int32_t* seeds, const float* temperatures, const std::int32_t* phoneset_index);

    int token_size() const;

    std::int32_t m_noise_size;
    std::int32_t m_first_part;
    std::int32_t m_second_part;
    std::int32_t m_fourth;
    qlslab::folded_timbre_format* m_format = nullptr;
    hnni::layer_embedding* m_token_embedding = nullptr;
    timbre_context_encoder* m_context_encoder = nullptr;
    vqvae_2d_residual* m_residual = nullptr;
    qlslab::noncausal_wavenet* m_latent_network = nullptr;
    timbre_sampler_decoder_gruv2* m_code_sampler = nullptr;

private:
    using frame_fifo = std::deque<std::unique_ptr<hnni::vector>>;
    void token_part(hnni::sequence& part, const hnni::sequence& tokens, int first, int size, bool final) const;
    void sample_latents(bool final);
    void decode(hnni::sequence* out, bool final);

    hnni::sequence m_first_tokens;
    hnni::sequence m_conditioning;
    hnni::sequence m_second_tokens;
    hnni::sequence m_residual_conditioning;
    hnni::sequence m_noise;
    hnni::sequence m_latents;
    std::vector<qlx::vqx::seed_record> m_seed_records;
    std::deque<float> m_temperatures;
    std::vector<qlx::vqx::code_seed> m_code_seeds;
    frame_fifo m_conditioning_queue;
    frame_fifo m_conditioning_copies;
    frame_fifo m_residual_queue;
    std::deque<std::int32_t> m_code_queue;
    std::vector<std::int32_t> m_code_scratch;
    qlx::vqx::pcg32 m_noise_engine;
    qlx::vqx::seed_generator m_seeds;
    bool m_final = false;
};

} // namespace halvenor::timbre_vqvae
