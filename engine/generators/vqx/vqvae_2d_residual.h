#pragma once
// Decoder of the VQ-VAE timbre model: the codes of a frame (one per codebook) are looked up and
// interleaved into one vector, and the run of such vectors, conditioned on the decoder's own
// encoding of the segment context, becomes the timbre frames. Streaming; one thread at a time.

#include "engine/inference/component.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace hnni {
class layer_embedding;
}

namespace qlslab {
class noncausal_wavenet;
}

namespace halvenor::timbre_vqvae {

class timbre_context_encoder;

class vqvae_2d_residual : public hnni::component {
public:
    using hnni::component::component;

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    void reset() override;
    // Codebooks of one dimension, input network, conditioned WaveNet, output network, context encoder.
    bool configure_children() override;

    int codebook_count() const { return static_cast<int>(m_codebooks.size()); }
    // The context encoder's conditioning of a chunk, without styles.
    void encode(hnni::sequence* out, const hnni::sequence& contexts, const hnni::sequence& tokens,
                const std::int32_t* frame_counts, const float* scalars, const std::int32_t* phoneset_indices);
    // codes holds codebook_count() codes per conditioning frame.
    void decode(hnni::sequence* out, const std::int32_t* codes, const hnni::sequence& conditioning);

    std::vector<hnni::layer_embedding*> m_codebooks;
    hnni::module* m_input_network = nullptr;
    qlslab::noncausal_wavenet* m_conditioned_network = nullptr;
    hnni::module* m_output_network = nullptr;
    timbre_context_encoder* m_context_encoder = nullptr;

private:
    std::unique_ptr<hnni::vector> m_lookup;
    hnni::sequence m_code_frames;
    hnni::sequence m_input_out;
    hnni::sequence m_conditioned_out;
};

} // namespace halvenor::timbre_vqvae
