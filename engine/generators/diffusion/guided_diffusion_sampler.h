#pragma once
// Distilled diffusion samplers of two passes with per-segment guidance: the first pass's pitch
// is measured per segment against the caller's drift and offset targets, the differences and a
// per-frame control value become a learned correction of the input features, and the second
// pass runs on the corrected input. f0v3b works at the frame rate, f0v3c on blocks of frames.
// Owned by the version 3 distilled pitch sampler; one thread at a time.

#include "engine/generators/diffusion/segment_targets.h"
#include "engine/inference/component.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace hnni {
class layer_linear;
class loader;
}

namespace qlslab {
class noncausal_wavenet;
}

namespace qlx {

class distilled_diffusion_sampler_f0v3 : public hnni::component {
public:
    distilled_diffusion_sampler_f0v3(hnni::backend* owner, std::int32_t embed_dim, float embed_scale,
                                     std::int32_t block);

    void reset() override;
    // Condition encoder; control input, drift and offset layers (one input, one output size);
    // control mixer; two WaveNets; two output modules. Embeddings of 0 and blocks of 1 up to
    // max_sampler_width.
    bool configure_children() override;

    // noise, t, u and w: one entry per frame; targets' drift and offset are overwritten.
    void sample(hnni::sequence* out, const hnni::sequence& frames, const hnni::sequence& context,
                const std::vector<std::unique_ptr<hnni::vector>>& noise, const std::vector<float>& t,
                const std::vector<float>& u, const std::vector<float>& w, f0_segment_targets& targets);

    std::int32_t m_embed_dim;
    float m_embed_scale;
    std::int32_t m_block; // frames per network step; 1 at the frame rate
    hnni::module* m_cond_encoder = nullptr;
    hnni::layer_linear* m_control_in = nullptr;
    hnni::layer_linear* m_control_drift = nullptr;
    hnni::layer_linear* m_control_offset = nullptr;
    hnni::module* m_control_mixer = nullptr;
    qlslab::noncausal_wavenet* m_wavenet1 = nullptr;
    qlslab::noncausal_wavenet* m_wavenet2 = nullptr;
    hnni::module* m_output1 = nullptr;
    hnni::module* m_output2 = nullptr;

protected:
    // True for the block sampler, whose networks run on block means even with blocks of 1.
    virtual bool block_rate() const = 0;

private:
    struct guidance;
    // Frame of block k, position j; the last block repeats the last frame.
    std::size_t frame_of(std::size_t k, int j, std::size_t n) const;
    // Blocks that cover n frames.
    std::size_t block_count(std::size_t n) const;
    // Mean of one value per frame over block k.
    float block_mean(const std::vector<float>& values, std::size_t k, std::size_t n) const;
    void build_network_input(const hnni::sequence& frames, const std::vector<std::unique_ptr<hnni::vector>>& noise,
                             const std::vector<float>& t, const std::vector<float>& u, int d);
    // Frame-rate view of a block-rate sequence (the sequence itself at the frame rate).
    const hnni::sequence& at_frame_rate(const hnni::sequence& blocks, hnni::sequence& frames, std::size_t n);
    guidance measure_guidance(const hnni::sequence& first_pass, f0_segment_targets& targets, std::size_t n);
    void correct_input(const hnni::sequence& frames, const std::vector<float>& w, const guidance& g, int d);

    hnni::sequence m_cond_out;
    hnni::sequence m_block_condition;
    hnni::sequence m_block_mean;
    hnni::sequence m_net_in;
    hnni::sequence m_control;
    hnni::sequence m_mixer_in;
    hnni::sequence m_hidden1;
    hnni::sequence m_hidden1_frames;
    hnni::sequence m_hidden2;
    hnni::sequence m_hidden2_frames;
};

class distilled_diffusion_sampler_f0v3b : public distilled_diffusion_sampler_f0v3 {
public:
    distilled_diffusion_sampler_f0v3b(hnni::backend* owner, std::int32_t embed_dim, float embed_scale)
        : distilled_diffusion_sampler_f0v3(owner, embed_dim, embed_scale, 1)
    {
    }
    static void attach_handler(hnni::loader& target);
    // 8 bytes: embed_dim, embed_scale.
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size);
    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;

protected:
    bool block_rate() const override { return false; }
};

class distilled_diffusion_sampler_f0v3c : public distilled_diffusion_sampler_f0v3 {
public:
    using distilled_diffusion_sampler_f0v3::distilled_diffusion_sampler_f0v3;
    static void attach_handler(hnni::loader& target);
    // 12 bytes: embed_dim, embed_scale, block.
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size);
    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;

protected:
    bool block_rate() const override { return true; }
};

} // namespace qlx
