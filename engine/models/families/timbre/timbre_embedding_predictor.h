#pragma once
// The phoneme-level half of the two-stage timbre model: each phoneme (its feature vector and
// the mean of its normalized frames) is encoded, and a GRU cell that also sees the previous
// embedding and an optional style predicts the phoneme's timbre embedding through an output
// network, with seeded noise appended to its state. The seed of a phoneme alone decides its
// noise. One thread at a time.

#include "engine/inference/component.h"

#include <cstdint>
#include <deque>
#include <memory>

namespace hnni {
class layer_grucell;
}

namespace qlslab {

class folded_timbre_format;

class timbre_embedding_predictor_argru : public hnni::component {
public:
    struct sizes {
        std::int32_t embedding = 0;
        std::int32_t noise = 0;
        std::int32_t encoding = 0;
        std::int32_t hidden = 0;
        float hidden_scale = 1.0f;
    };

    timbre_embedding_predictor_argru(hnni::backend* owner, const sizes& fields, bool styled);
    ~timbre_embedding_predictor_argru() override;
    // Version 1 feeds a fixed style vector to the cell.
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size,
                                                   int version);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // Clears the stream: hidden state, previous embedding, queued seeds. The random engine runs on.
    void reset() override;
    // Format, encoder, GRU cell of (encoding + embedding + style) inputs and hidden-size state,
    // output network[, style vector].
    bool configure_children() override;

    // out gets one embedding per encoding the encoder released in this call. A phoneme without
    // frames is summarized by a zero frame mean. Throws hnni::shape_error for features, frames
    // or network outputs of the wrong size.
    void predict(hnni::sequence* out, const hnni::vector& features, const hnni::sequence& frames, bool final,
                 std::int32_t seed);
    int style_size() const;

    sizes m_sizes;
    bool m_styled;
    folded_timbre_format* m_format = nullptr;
    hnni::module* m_encoder = nullptr;
    hnni::layer_grucell* m_cell = nullptr;
    hnni::module* m_output_network = nullptr;
    hnni::vector* m_style = nullptr;
    std::uint64_t m_rng = 1;

private:
    void draw_noise(hnni::vector& input, std::int32_t seed);

    std::unique_ptr<hnni::vector> m_frame_sum;
    std::unique_ptr<hnni::vector> m_frame_mean;
    hnni::sequence m_phoneme_input;
    hnni::sequence m_encodings;
    std::unique_ptr<hnni::vector> m_cell_input;
    std::unique_ptr<hnni::vector> m_hidden;
    hnni::sequence m_output_input;
    hnni::sequence m_output;
    std::deque<std::int32_t> m_seeds;
};

} // namespace qlslab
