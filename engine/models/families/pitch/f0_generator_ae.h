#pragma once
// The autoencoder pitch generator: the embedding predictor draws one embedding per inner note,
// a bidirectional GRU decoder turns each into its note's contour, and the contours are laid
// onto one curve with a linear cross-fade over the 2 × margin frames where notes meet. The
// predictor's previous embedding carries across generate calls, so two calls with the same
// seed and notes differ unless the predictor is reset. One thread at a time.

#include "engine/inference/component.h"
#include "engine/models/families/pitch/f0_generators.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace hnni {
class sequential;
}

namespace qlslab {

class f0_embedding_predictor_ncsn;
class gru_decoder_bidirectional;
class notef0_format;

class f0_gru_decoder : public hnni::component {
public:
    f0_gru_decoder(hnni::backend* owner, std::int32_t reserved) : hnni::component(owner), m_reserved(reserved) {}
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // Format, bidirectional GRU, latent network, output network.
    bool configure_children() override;

    // out gets n one-element frames: the note's pitch offsets in semitones.
    void decode(hnni::sequence* out, hnni::vector* embedding, int n);

    std::int32_t m_reserved;
    notef0_format* m_format = nullptr;
    gru_decoder_bidirectional* m_gru = nullptr;
    hnni::sequential* m_latent_network = nullptr;
    hnni::sequential* m_output_network = nullptr;

private:
    hnni::sequence m_latent;
    hnni::sequence m_frames;
    std::vector<float> m_scratch;
};

class f0_generator_ae_ncsn : public f0_generator {
public:
    f0_generator_ae_ncsn(std::unique_ptr<f0_gru_decoder> decoder, std::unique_ptr<f0_embedding_predictor_ncsn> predictor);
    ~f0_generator_ae_ncsn() override;

    // Frame 0 is the onset of the first note; frames no inner note reaches hold 60.
    std::vector<float> generate(const std::vector<note>& notes) override;
    float frame_period() const override;
    float set_sampling(std::int32_t steps, float temperature);

    std::unique_ptr<f0_gru_decoder> m_decoder;
    std::unique_ptr<f0_embedding_predictor_ncsn> m_predictor;

private:
    hnni::sequence m_rows;
    hnni::sequence m_embeddings;
    std::vector<hnni::sequence> m_contours;
};

} // namespace qlslab
