#pragma once
// Distilled diffusion samplers of one network pass: per-frame noise, frame values and the
// codes of two per-frame scalars go through a conditioning WaveNet over the encoded context
// and an output module, giving the output frames in a single evaluation. The plain sampler
// takes noise_dim noise values per frame, the f0v2 sampler one. Owned by a pitch sampler or a
// timbre sampler and called once per generation; one thread at a time.

#include "engine/inference/component.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace hnni {
class loader;
}

namespace qlslab {
class noncausal_wavenet;
}

namespace qlx {

// Widths a model file may give the samplers' per-frame network input (embedding, noise, block):
// real models use at most a few hundred; larger values come only from a damaged file, and the
// input size they make could overflow or ask for gigabytes.
constexpr std::int32_t max_sampler_width = 1 << 12;

// The (embed_dim, embed_scale) payload of the samplers that take one noise value per frame,
// followed by the block size when block is given; false unless the payload is exactly that.
bool read_embedding_payload(const unsigned char* data, int size, std::int32_t& embed_dim, float& embed_scale,
                            std::int32_t* block = nullptr);

class single_pass_diffusion_sampler : public hnni::component {
public:
    single_pass_diffusion_sampler(hnni::backend* owner, std::int32_t noise_dim, std::int32_t embed_dim,
                                  float embed_scale);

    void reset() override;
    // Condition encoder, WaveNet, output module; sizes from 0 to max_sampler_width.
    bool configure_children() override;

    // frames: D values per frame (D from the first); noise, t and u: one entry per frame. Noise
    // values a vector does not hold enter the network as 0.
    void sample(hnni::sequence* out, const hnni::sequence& frames, const hnni::sequence& context,
                const std::vector<std::unique_ptr<hnni::vector>>& noise, const std::vector<float>& t,
                const std::vector<float>& u);

    std::int32_t m_noise_dim;
    std::int32_t m_embed_dim;
    float m_embed_scale;
    hnni::module* m_cond_encoder = nullptr;
    qlslab::noncausal_wavenet* m_wavenet = nullptr;
    hnni::module* m_output = nullptr;

private:
    hnni::sequence m_cond_out;
    hnni::sequence m_net_in;
    hnni::sequence m_net_out;
};

class distilled_diffusion_sampler : public single_pass_diffusion_sampler {
public:
    using single_pass_diffusion_sampler::single_pass_diffusion_sampler;
    static void attach_handler(hnni::loader& target);
    // 12 bytes: noise_dim, embed_dim, embed_scale.
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size);
    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
};

class distilled_diffusion_sampler_f0v2 : public single_pass_diffusion_sampler {
public:
    using single_pass_diffusion_sampler::single_pass_diffusion_sampler;
    static void attach_handler(hnni::loader& target);
    // 8 bytes: embed_dim, embed_scale.
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size);
    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
};

} // namespace qlx
