#pragma once
// The acoustic model of the text-to-speech generator, without attention: token rows are
// encoded one by one (bidirectional GRU, style appended, encoder network), a duration network
// gives each encoded token its frame count, and each token's encoding, repeated that many
// times, runs through a WaveNet stack, an autoregressive decoder and a conditioned post-net
// whose correction is added to the decoder's frames. Decoding streams across tokens until
// reset. One utterance, and one thread, at a time.

#include "engine/inference/component.h"
#include "engine/models/blocks/registry/frame_queue.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hnni {
class layer_bigru;
}

namespace qlslab {

class autoregressive_decoder;
class noncausal_wavenet;
class tts_e2e_format;

class tts_non_attentive_arpn : public hnni::component {
public:
    using words = std::array<std::int32_t, 6>;

    tts_non_attentive_arpn(hnni::backend* owner, const words& payload) : hnni::component(owner), m_words(payload) {}
    ~tts_non_attentive_arpn() override;
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // Clears every stream and resets the children; the style stays.
    void reset() override;
    // Format, conditioning vector, bidirectional GRU over the token features, encoder network,
    // duration network, frame stack, decoder input network, decoder, condition network,
    // post-net stack, post-net output network.
    bool configure_children() override;

    int encoding_size() const { return m_words[1]; }
    int style_size() const { return m_words[5]; }
    int conditioning_size() const;
    // Takes exactly style_size() values: missing ones count as 0, surplus ones are dropped.
    void set_style(const std::vector<float>& values);
    const std::vector<float>& style() const { return m_style; }

    // Feeds one token row; out receives the encodings the encoder released.
    void encode(hnni::sequence* out, const std::vector<std::string>& row, bool final);
    // One frame count per encoded token. Throws hnni::shape_error for a frame that is not
    // encoding_size() values long.
    std::vector<std::int32_t> predict_durations(const hnni::sequence& encoded);
    // Streams n acoustic frames of one token; the call with final set flushes.
    void decode(hnni::sequence* out, const hnni::vector& encoding, int n, bool final);

    words m_words;
    tts_e2e_format* m_format = nullptr;
    hnni::vector* m_conditioning = nullptr;
    hnni::layer_bigru* m_recurrent_encoder = nullptr;
    hnni::module* m_encoder_network = nullptr;
    hnni::module* m_duration_network = nullptr;
    noncausal_wavenet* m_frame_stack = nullptr;
    hnni::module* m_decoder_input_network = nullptr;
    autoregressive_decoder* m_decoder = nullptr;
    hnni::module* m_condition_network = nullptr;
    noncausal_wavenet* m_postnet = nullptr;
    hnni::module* m_postnet_output_network = nullptr;

private:
    // The encoding's first encoding_size() values followed by the conditioning values.
    void join_conditioning(hnni::vector& to, const hnni::vector& encoding) const;
    void clear_streams();

    std::vector<float> m_style;
    hnni::sequence m_token_input;
    hnni::sequence m_recurrent_output;
    hnni::sequence m_encoder_input;
    hnni::sequence m_duration_input;
    hnni::sequence m_duration_output;
    hnni::sequence m_frame_stack_output;
    hnni::sequence m_decoder_input;
    hnni::sequence m_decoder_states;
    hnni::sequence m_decoder_outputs;
    frame_queue m_residuals;
    hnni::sequence m_condition_input;
    hnni::sequence m_postnet_condition;
    hnni::sequence m_postnet_output;
};

} // namespace qlslab
