#pragma once
// The one-model timbre network: a phoneme encoder, a frame encoder over frame inputs
// [phoneme encoding × scale | position taps | pitch taps | conditioning | language | style],
// an autoregressive decoder and an optional residual post-net, fed one phoneme at a time and
// releasing normalized output frames as soon as the networks allow. Per-phoneme data waits in
// queues for the encodings that lag behind. One stream, and one thread, at a time.

#include "engine/inference/component.h"
#include "engine/models/blocks/registry/frame_queue.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace hnni {
class layer_embedding;
}

namespace qlslab {

class autoregressive_decoder;
class folded_timbre_format;
class noncausal_wavenet;

class folded_timbre_autoregressive : public hnni::component {
public:
    struct sizes {
        std::int32_t reserved = 0;
        std::int32_t frame_input_size = 0;
        std::int32_t postnet_input_size = 0;
        std::int32_t style_count = 0;
    };

    // Version 0 has no style count, version 2 a language embedding child.
    folded_timbre_autoregressive(hnni::backend* owner, const sizes& fields, int version);
    ~folded_timbre_autoregressive() override;
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size,
                                                   int version);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // Empties the queues and resets the children; style weights and language stay.
    void reset() override;
    // Format, conditioning vector[, language embedding], phoneme encoder, frame encoder,
    // decoder input network, decoder, then the post-net input network, stack and output
    // network, each optional but all three needed together. Refuses sizes that leave no room in
    // a frame input for its fixed parts, and a language table with fewer rows than languages.
    bool configure_children() override;

    // Version 2 only: the row of the language's phone set in the language table.
    void set_language(const std::string& language);
    // Takes exactly style_count weights: missing ones count as 0, surplus ones are dropped.
    void set_style_weights(const std::vector<float>& weights);
    // out gets the normalized output frames released by this phoneme (possibly none).
    void push_phoneme(hnni::sequence* out, hnni::vector& features, const hnni::sequence& frames, bool final,
                      float scale);
    int language_embedding_size() const;

    sizes m_sizes;
    int m_version;
    folded_timbre_format* m_format = nullptr;
    hnni::vector* m_conditioning = nullptr;
    hnni::layer_embedding* m_language_table = nullptr;
    hnni::module* m_phoneme_encoder = nullptr;
    hnni::module* m_frame_encoder = nullptr;
    hnni::module* m_decoder_input_network = nullptr;
    autoregressive_decoder* m_decoder = nullptr;
    hnni::module* m_postnet_input_network = nullptr;
    noncausal_wavenet* m_postnet = nullptr;
    hnni::module* m_postnet_output_network = nullptr;

    std::vector<float> m_style_weights;
    std::string m_language;
    int m_language_index = 0;
    std::vector<float> m_language_values;

private:
    void build_frame_inputs(std::size_t encodings, bool final);
    void run_postnet(hnni::sequence* out);

    hnni::sequence m_phoneme_encodings;
    hnni::sequence m_frame_inputs;
    hnni::sequence m_frame_encodings;
    hnni::sequence m_decoder_inputs;
    hnni::sequence m_decoder_features;
    hnni::sequence m_decoder_outputs;
    hnni::sequence m_postnet_inputs;
    hnni::sequence m_postnet_conditions;
    hnni::sequence m_postnet_outputs;
    std::deque<std::int32_t> m_frame_counts;
    std::deque<float> m_scales;
    frame_queue m_pending_frames;
    frame_queue m_residual_frames;
    std::vector<float> m_position_taps;
    std::vector<float> m_pitch_taps;
};

} // namespace qlslab
