/*
 * Runs a single streaming network from phoneme features to normalized output frames. Each pushed
 * phoneme queues its scale, frame count and input frames, and the encodings released so far are
 * expanded into one input vector per frame. These pass through the frame encoder, the decoder
 * input network and the autoregressive decoder, whose output is final unless a post-net adds a
 * correction to it. Since any stage may release less than it was given, the queues are matched
 * strictly by order and must be emptied together. Children have to be configured before the first
 * phoneme.
 */
#include "engine/models/families/timbre/folded_timbre_autoregressive.h"

#include "engine/inference/data_components.h"
#include "engine/inference/layer_linear.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/convolution/noncausal_wavenet.h"
#include "engine/models/blocks/features/scalar_encoders.h"
#include "engine/models/blocks/recurrent/autoregressive_decoder.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"
#include "engine/models/families/timbre/folded_timbre_format.h"

#include <algorithm>

namespace qlslab {

namespace {

// Position and pitch each get a code of this length, so together they take eight elements of a
// frame input.
constexpr int tap_count = 4;

// Advances the caller's write position, so consecutive calls lay the parts end to end.
void append_values(hnni::vector& to, int& at, const std::vector<float>& values)
{
    for (float x : values)
        to.set(at++, x);
}

} // namespace

folded_timbre_autoregressive::folded_timbre_autoregressive(hnni::backend* owner, const sizes& fields, int version)
    : hnni::component(owner)
    , m_sizes(fields)
    , m_version(version)
    , m_position_taps(tap_count)
    , m_pitch_taps(tap_count)
{
}

folded_timbre_autoregressive::~folded_timbre_autoregressive() = default;

// The payload length must match exactly: 12 bytes for version 0 and 16 for the others, whose
// fourth field is the style count. Version 0 keeps a style count of 0. A null result means the
// payload was refused.
std::unique_ptr<hnni::component> folded_timbre_autoregressive::create(hnni::backend* owner, const unsigned char* data,
                                                                      int size, int version)
{
    sizes f;
    payload_reader in(data, size);
    if (size != (version == 0 ? 12 : 16) || !in.i32(f.reserved) || !in.i32(f.frame_input_size)
        || !in.i32(f.postnet_input_size))
        return nullptr;
    if (version != 0)
        in.i32(f.style_count);
    return std::make_unique<folded_timbre_autoregressive>(owner, f, version);
}

std::unique_ptr<hnni::component> folded_timbre_autoregressive::clone(const hnni::parameter_pool* pool) const
{
    return clone_children(
        *this, std::make_unique<folded_timbre_autoregressive>(clone_backend(pool), m_sizes, m_version), pool);
}

bool folded_timbre_autoregressive::configure_children()
{
    const bool embedded = m_version == 2;
    if (m_children.size() != (embedded ? 10u : 9u))
        return false;
    // The language embedding sits at index 2 and pushes each later child back by one, so the
    // phoneme encoder is child 2 without it and child 3 with it.
    const std::size_t o = embedded ? 1 : 0;
    m_format = child_as<folded_timbre_format>(*this, 0);
    m_conditioning = hnni::child_vector(m_children[1].get());
    m_language_table = embedded ? child_as<hnni::layer_embedding>(*this, 2) : nullptr;
    m_phoneme_encoder = child_as<hnni::module>(*this, o + 2);
    m_frame_encoder = child_as<hnni::module>(*this, o + 3);
    m_decoder_input_network = child_as<hnni::module>(*this, o + 4);
    m_decoder = child_as<autoregressive_decoder>(*this, o + 5);
    m_postnet_input_network = child_as<hnni::module>(*this, o + 6);
    m_postnet = child_as<noncausal_wavenet>(*this, o + 7);
    m_postnet_output_network = child_as<hnni::module>(*this, o + 8);
    if (!m_format || !m_conditioning || (embedded && !m_language_table) || !m_phoneme_encoder || !m_frame_encoder
        || !m_decoder_input_network || !m_decoder)
        return false;
    // The post-net stack cannot run without the networks on either side of it.
    if (m_postnet && (!m_postnet_input_network || !m_postnet_output_network))
        return false;
    const sizes& s = m_sizes;
    if (s.style_count < 0 || s.postnet_input_size < 0)
        return false;
    // At least one row is required even when the format lists no languages.
    if (m_language_table && m_language_table->count() < std::max<int>(1, static_cast<int>(m_format->m_languages.size())))
        return false;
    // Room for the taps, the conditioning, the language row and the style weights.
    const std::int64_t fixed = 2 * tap_count + static_cast<std::int64_t>(m_conditioning->size())
                             + language_embedding_size() + s.style_count;
    if (s.frame_input_size < fixed)
        return false;
    // Fills the cached language row now; without it the parts of a frame input would fall short of
    // the expected width if no language were ever chosen.
    if (embedded)
        set_language("");
    reset();
    m_style_weights.resize(static_cast<std::size_t>(s.style_count), 0.0f);
    return true;
}

// Returns 0 without a table, so size sums can add it for any version.
int folded_timbre_autoregressive::language_embedding_size() const
{
    return m_language_table != nullptr ? m_language_table->dim() : 0;
}

// Counts, scales and pending frames describe the same waiting phonemes by position; clearing only
// some of them would pair later encodings with the wrong data.
void folded_timbre_autoregressive::reset()
{
    m_frame_counts.clear();
    m_scales.clear();
    m_pending_frames.clear();
    m_residual_frames.clear();
    hnni::component::reset();
}

// The row is looked up once and cached as plain floats. Frame inputs read it when they are built,
// so a change also reaches phonemes already pushed whose encodings have not been released yet.
void folded_timbre_autoregressive::set_language(const std::string& language)
{
    if (m_version != 2)
        return;
    m_language = language;
    m_language_index = m_format->language_index(language);
    auto row = m_backend->new_vector(language_embedding_size(), true, false);
    m_language_table->lookup(row.get(), m_language_index);
    m_language_values = row->to_floats();
}

// As with the language, new weights apply to each frame input built from now on, including those
// of phonemes still waiting. With a style count of 3, a single weight 0.5 becomes 0.5, 0, 0.
void folded_timbre_autoregressive::set_style_weights(const std::vector<float>& weights)
{
    m_style_weights = weights;
    m_style_weights.resize(static_cast<std::size_t>(m_sizes.style_count), 0.0f);
}

// The scale, count and frames must all be queued before the inputs are built, because the encoder
// may release this very phoneme at once. When it releases nothing, the later networks still run on
// an empty sequence, and the final flag still reaches them.
void folded_timbre_autoregressive::push_phoneme(hnni::sequence* out, hnni::vector& features,
                                                const hnni::sequence& frames, bool final, float scale)
{
    m_scales.push_back(scale);
    m_phoneme_encoder->forward_one(&m_phoneme_encodings, &features, final);
    m_frame_counts.push_back(static_cast<std::int32_t>(frames.frames.size()));
    // Frames are cloned because they may wait beyond this call. Element 0 is the pitch read later,
    // so a frame without elements is refused here.
    for (const auto& frame : frames.frames) {
        if (frame->size() < 1)
            throw hnni::shape_error("timbre input frame without its pitch");
        m_pending_frames.push_back(frame->clone());
    }
    build_frame_inputs(m_phoneme_encodings.frames.size(), final);
    m_frame_encoder->forward(&m_frame_encodings, m_frame_inputs);
    m_decoder_input_network->forward(&m_decoder_inputs, m_frame_encodings);
    // Without a post-net the decoder writes its frames straight to the caller.
    if (m_postnet == nullptr) {
        m_decoder->forward(out, m_decoder_inputs);
        return;
    }
    m_decoder->run_sequence(&m_decoder_features, &m_decoder_outputs, m_decoder_inputs);
    // Copies are kept because the post-net may release a frame in a later call, by which time the
    // decoder output buffer has been refilled.
    for (const auto& frame : m_decoder_outputs.frames)
        m_residual_frames.push_back(frame->clone());
    run_postnet(out);
}

// Expands the oldest waiting phonemes, one per released encoding. Checking the number of encodings
// first keeps the indexing and popping below within the queues.
void folded_timbre_autoregressive::build_frame_inputs(std::size_t encodings, bool final)
{
    if (encodings > m_frame_counts.size())
        throw hnni::shape_error("timbre phoneme encoder released more encodings than phonemes");
    // The total is needed before the loop so the output list can be sized once: two encodings with
    // 3 and 2 frames need five vectors, the second phoneme starting at index 3.
    std::int64_t total = 0;
    for (std::size_t i = 0; i < encodings; ++i)
        total += m_frame_counts[i];
    const int width = m_sizes.frame_input_size;
    hnni::resize_vector_list(m_frame_inputs.frames, m_backend, static_cast<int>(total), width);
    m_frame_inputs.final = final;
    const std::vector<float> conditioning = m_conditioning->to_floats();
    std::size_t h = 0;
    for (std::size_t i = 0; i < encodings; ++i) {
        const std::int32_t c = m_frame_counts.front();
        hnni::vector& e = *m_phoneme_encodings.frames[i];
        // Scales the encoding in place, once per phoneme, before it is copied into each of its
        // frames.
        e.scale(e, m_scales.front());
        m_scales.pop_front();
        // The encoding has to fill exactly what the fixed parts leave over: with a width of 20 and
        // fixed parts of 14 it must have 6 elements. Otherwise the writes below would leave a gap
        // or run past the end.
        const std::int64_t parts = e.size() + 2 * tap_count + static_cast<std::int64_t>(conditioning.size())
                                 + static_cast<std::int64_t>(m_language_values.size()) + m_sizes.style_count;
        if (parts != width)
            throw hnni::shape_error("timbre frame input parts do not add up to the frame input size");
        // Spreads positions evenly from 0 to 1: five frames get 0, 0.25, 0.5, 0.75 and 1. A lone
        // frame has no span to divide and is placed at 0.5. A phoneme with no frames skips the
        // loop but still gives up its count and scale.
        const float step = c > 1 ? 1.0f / static_cast<float>(c - 1) : 0.0f;
        for (std::int32_t j = 0; j < c; ++j) {
            auto pending = m_pending_frames.pop_front();
            hnni::vector& w = *m_frame_inputs.frames[h + static_cast<std::size_t>(j)];
            cyclical_encoding(m_position_taps, c == 1 ? 0.5f : static_cast<float>(j) * step);
            cyclical_encoding(m_pitch_taps, pending->get(0));
            // The order of the parts is fixed by the trained network; swapping two of them would
            // keep the width valid but feed values into the wrong inputs.
            copy_elements(e, w, 0, e.size());
            int at = e.size();
            append_values(w, at, m_position_taps);
            append_values(w, at, m_pitch_taps);
            append_values(w, at, conditioning);
            append_values(w, at, m_language_values);
            append_values(w, at, m_style_weights);
        }
        h += static_cast<std::size_t>(c);
        m_frame_counts.pop_front();
    }
}

// Joins each decoder input with the decoder feature of the same index as the post-net's condition,
// while the decoder's own output is the signal it refines. This depends on the decoder returning
// features in step with its inputs.
void folded_timbre_autoregressive::run_postnet(hnni::sequence* out)
{
    const std::size_t count = m_decoder_features.frames.size();
    const int width = m_sizes.postnet_input_size;
    hnni::resize_vector_list(m_postnet_inputs.frames, m_backend, static_cast<int>(count), width);
    // Passes the end of the stream on, so that the post-net networks can release what they still
    // hold.
    m_postnet_inputs.final = m_decoder_inputs.final;
    for (std::size_t i = 0; i < count; ++i) {
        const hnni::vector& input = *m_decoder_inputs.frames[i];
        const hnni::vector& feature = *m_decoder_features.frames[i];
        if (input.size() + feature.size() != width)
            throw hnni::shape_error("timbre post-net input parts do not add up to its input size");
        hnni::vector& to = *m_postnet_inputs.frames[i];
        copy_elements(input, to, 0, input.size());
        copy_elements(feature, to, input.size(), feature.size());
    }
    m_postnet_input_network->forward(&m_postnet_conditions, m_postnet_inputs);
    m_postnet->forward_with_condition(&m_postnet_outputs, m_decoder_outputs, &m_postnet_conditions);
    m_postnet_output_network->forward(out, m_postnet_outputs);
    // Adds each released frame to the oldest waiting decoder output. If five outputs were queued
    // and three frames come back, the remaining two residuals stay for a later call. The size is
    // checked before adding because both vectors must have equal length.
    for (auto& frame : out->frames) {
        auto residual = m_residual_frames.pop_front();
        hnni::require_size(*residual, frame->size(), "timbre post-net residual");
        residual->add_to(*frame);
    }
}

} // namespace qlslab
