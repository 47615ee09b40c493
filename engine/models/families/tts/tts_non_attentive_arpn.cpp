/*
 * Turns token rows into acoustic frames in three phases that the caller runs in order: encode for
 * each row, predict_durations over the gathered encodings, then decode for each token. The encoder
 * and duration stages clean up after themselves, the first on its final row and the second after
 * its run, while the decoding stages keep their history between tokens. Most member sequences are
 * reused buffers that hand data from one stage to the next. The residual queue is different: it
 * carries frames from one decode call to a later one, until they are used or reset() drops them.
 */
#include "engine/models/families/tts/tts_non_attentive_arpn.h"

#include "engine/inference/data_components.h"
#include "engine/inference/layer_gru.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/convolution/noncausal_wavenet.h"
#include "engine/models/blocks/features/tabular_feature_format.h"
#include "engine/models/blocks/recurrent/autoregressive_decoder.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"
#include "engine/models/families/tts/tts_e2e_format.h"

namespace qlslab {

namespace {

void clear(hnni::sequence& s)
{
    s.frames.clear();
    s.final = false;
}

} // namespace

tts_non_attentive_arpn::~tts_non_attentive_arpn() = default;

std::unique_ptr<hnni::component> tts_non_attentive_arpn::create(hnni::backend* owner, const unsigned char* data,
                                                                int size)
{
    words payload{};
    payload_reader in(data, size);
    // Six words of 4 bytes make 24; a payload of another size is refused.
    if (size != 24)
        return nullptr;
    for (std::int32_t& w : payload)
        in.i32(w);
    return std::make_unique<tts_non_attentive_arpn>(owner, payload);
}

std::unique_ptr<hnni::component> tts_non_attentive_arpn::clone(const hnni::parameter_pool* pool) const
{
    return clone_children(*this, std::make_unique<tts_non_attentive_arpn>(clone_backend(pool), m_words), pool);
}

bool tts_non_attentive_arpn::configure_children()
{
    // Children are found by position, so a list that is too long or too short is refused before
    // the casts below.
    if (m_children.size() != 11)
        return false;
    m_format = child_as<tts_e2e_format>(*this, 0);
    m_conditioning = hnni::child_vector(m_children[1].get());
    m_recurrent_encoder = child_as<hnni::layer_bigru>(*this, 2);
    m_encoder_network = child_as<hnni::module>(*this, 3);
    m_duration_network = child_as<hnni::module>(*this, 4);
    m_frame_stack = child_as<noncausal_wavenet>(*this, 5);
    m_decoder_input_network = child_as<hnni::module>(*this, 6);
    m_decoder = child_as<autoregressive_decoder>(*this, 7);
    m_condition_network = child_as<hnni::module>(*this, 8);
    m_postnet = child_as<noncausal_wavenet>(*this, 9);
    m_postnet_output_network = child_as<hnni::module>(*this, 10);
    if (!m_format || !m_conditioning || !m_recurrent_encoder || !m_encoder_network || !m_duration_network
        || !m_frame_stack || !m_decoder_input_network || !m_decoder || !m_condition_network || !m_postnet
        || !m_postnet_output_network)
        return false;
    // The token rows feed the recurrent encoder directly, and the frames this network joins
    // itself are sized by the payload.
    if (encoding_size() < 0 || style_size() < 0
        || m_recurrent_encoder->input_size() != m_format->m_table->feature_size())
        return false;
    reset();
    // reset() leaves m_style alone, so this keeps values that were already set and fills only new
    // places with 0.
    m_style.resize(static_cast<std::size_t>(style_size()), 0.0f);
    return true;
}

int tts_non_attentive_arpn::conditioning_size() const
{
    return m_conditioning != nullptr ? m_conditioning->size() : 0;
}

void tts_non_attentive_arpn::set_style(const std::vector<float>& values)
{
    m_style = values;
    // Cut or padded here so that encode can index style_size() values without a check. With a size
    // of 4, the two values a, b become a, b, 0, 0.
    m_style.resize(static_cast<std::size_t>(style_size()), 0.0f);
}

void tts_non_attentive_arpn::clear_streams()
{
    for (hnni::sequence* s : {&m_token_input, &m_recurrent_output, &m_encoder_input, &m_duration_input,
                              &m_duration_output, &m_frame_stack_output, &m_decoder_input, &m_decoder_states,
                              &m_decoder_outputs, &m_condition_input, &m_postnet_condition, &m_postnet_output})
        clear(*s);
    // Residuals are matched to post-net frames purely by order, so one left over would shift each
    // later pair by a frame.
    m_residuals.clear();
}

void tts_non_attentive_arpn::reset()
{
    clear_streams();
    hnni::component::reset();
}

void tts_non_attentive_arpn::encode(hnni::sequence* out, const std::vector<std::string>& row, bool final)
{
    hnni::resize_vector_list(m_token_input.frames, m_backend, 1, m_format->m_table->feature_size());
    m_token_input.final = final;
    m_format->encode_row(m_token_input.frames[0].get(), row);
    m_recurrent_encoder->forward(&m_recurrent_output, m_token_input);

    const int recurrent = m_recurrent_encoder->output_size();
    // One row goes in, but the number of frames is read from the GRU's output and not assumed to
    // be 1.
    const auto count = static_cast<int>(m_recurrent_output.frames.size());
    hnni::resize_vector_list(m_encoder_input.frames, m_backend, count, recurrent + style_size());
    for (int j = 0; j < count; ++j) {
        const hnni::vector& from = *m_recurrent_output.frames[static_cast<std::size_t>(j)];
        hnni::vector& to = *m_encoder_input.frames[static_cast<std::size_t>(j)];
        hnni::require_size(from, recurrent, "token encoding");
        copy_elements(from, to, 0, recurrent);
        // The style follows the GRU values: with 4 of those and a style of 2, places 0 to 3 hold
        // the token and places 4 and 5 the style.
        for (int k = 0; k < style_size(); ++k)
            to.set(recurrent + k, m_style[static_cast<std::size_t>(k)]);
    }
    m_encoder_input.final = final;
    m_encoder_network->forward(out, m_encoder_input);
    // The last row ends the encoder's stream. Its buffers and both networks are cleared so that
    // the next utterance starts afresh; out keeps its frames, and the decoding state is not
    // touched.
    if (final) {
        clear(m_token_input);
        clear(m_recurrent_output);
        clear(m_encoder_input);
        m_recurrent_encoder->reset();
        m_encoder_network->reset();
    }
}

void tts_non_attentive_arpn::join_conditioning(hnni::vector& to, const hnni::vector& encoding) const
{
    copy_elements(encoding, to, 0, encoding_size());
    copy_elements(*m_conditioning, to, encoding_size(), conditioning_size());
}

// Runs the duration network once over all tokens as a finished stream, whatever the final flag of
// encoded says, and resets it afterwards so that one call does not influence the next. An empty
// sequence takes the same path.
std::vector<std::int32_t> tts_non_attentive_arpn::predict_durations(const hnni::sequence& encoded)
{
    const auto count = static_cast<int>(encoded.frames.size());
    hnni::resize_vector_list(m_duration_input.frames, m_backend, count, encoding_size() + conditioning_size());
    m_duration_input.final = true;
    for (int i = 0; i < count; ++i) {
        const hnni::vector& token = *encoded.frames[static_cast<std::size_t>(i)];
        hnni::require_size(token, encoding_size(), "encoded token");
        join_conditioning(*m_duration_input.frames[static_cast<std::size_t>(i)], token);
    }
    m_duration_network->forward(&m_duration_output, m_duration_input);
    auto counts = m_format->durations(m_duration_output);
    clear(m_duration_input);
    clear(m_duration_output);
    m_duration_network->reset();
    return counts;
}

void tts_non_attentive_arpn::decode(hnni::sequence* out, const hnni::vector& encoding, int n, bool final)
{
    if (n < 0)
        throw hnni::shape_error("a token cannot last a negative number of frames");
    // A longer encoding is accepted, and join_conditioning ignores its surplus; predict_durations
    // is stricter and wants the exact size.
    if (encoding.size() < encoding_size())
        throw hnni::shape_error("token encoding shorter than the network's encoding size");
    hnni::sequence repeated;
    hnni::resize_vector_list(repeated.frames, m_backend, n, encoding_size() + conditioning_size());
    // All n frames are the same joined vector, so differences between the frames of one token come
    // from the stages after this one.
    for (auto& frame : repeated.frames)
        join_conditioning(*frame, encoding);
    repeated.final = final;

    m_frame_stack->forward(&m_frame_stack_output, repeated);
    m_decoder_input_network->forward(&m_decoder_input, m_frame_stack_output);
    m_decoder->run_sequence(&m_decoder_states, &m_decoder_outputs, m_decoder_input);
    // The decoder's frames are cloned because the next run reuses m_decoder_outputs, while the
    // post-net may release the matching corrections only in a later call. If 5 frames go in and 3
    // come out, 2 residuals wait in the queue.
    for (const auto& frame : m_decoder_outputs.frames)
        m_residuals.push_back(frame->clone());
    // The input width below is read from frame 0, so a call for which the earlier stages released
    // nothing has to return before that.
    if (m_decoder_input.frames.empty()) {
        clear(*out);
        m_format->postprocess(out, *out);
        return;
    }

    const std::size_t count = m_decoder_states.frames.size();
    const int input_width = m_decoder_input.frames[0]->size();
    const int state_width = m_decoder->state_size();
    hnni::resize_vector_list(m_condition_input.frames, m_backend, static_cast<int>(count), input_width + state_width);
    // The states set the count, and the same index reads the decoder input, so the decoder must
    // not give more states than it received inputs.
    for (std::size_t i = 0; i < count; ++i) {
        const hnni::vector& input = *m_decoder_input.frames[i];
        const hnni::vector& state = *m_decoder_states.frames[i];
        hnni::require_size(input, input_width, "decoder input");
        hnni::require_size(state, state_width, "decoder state");
        hnni::vector& to = *m_condition_input.frames[i];
        copy_elements(input, to, 0, input_width);
        copy_elements(state, to, input_width, state_width);
    }
    // The flag comes from the stage before and not from the final argument, so the stages agree on
    // where the stream ends.
    m_condition_input.final = m_decoder_input.final;
    m_condition_network->forward(&m_postnet_condition, m_condition_input);
    m_postnet->forward_with_condition(&m_postnet_output, m_decoder_outputs, &m_postnet_condition);
    m_postnet_output_network->forward(out, m_postnet_output);
    for (auto& frame : out->frames) {
        hnni::require_size(*frame, tts_e2e_format::frame_size, "acoustic frame");
        // The oldest residual belongs to the oldest correction still due. The sum has to be made
        // before postprocess, because both parts are still on the network's normalized scale.
        auto residual = m_residuals.pop_front();
        hnni::require_size(*residual, frame->size(), "decoder residual");
        residual->add_to(*frame);
    }
    m_format->postprocess(out, *out);
}

} // namespace qlslab
