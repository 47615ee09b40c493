/*
 * Runs one recurrent step for each encoding the encoder releases and puts out one embedding per
 * step. predict queues the phoneme's seed, averages its frames and feeds the encoder; since a call
 * may release no encoding or several, the queue pairs each one with its phoneme by order of
 * arrival. The hidden state and the last embedding also carry over between calls, so phonemes must
 * arrive in order, with a reset between streams. configure_children must succeed first, as it
 * binds the children and allocates the buffers through reset.
 */
#include "engine/models/families/timbre/timbre_embedding_predictor.h"

#include "engine/inference/data_components.h"
#include "engine/inference/layer_gru.h"
#include "engine/inference/random_engine.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"
#include "engine/models/families/timbre/folded_timbre_format.h"

namespace qlslab {

namespace {

constexpr std::uint64_t engine_modulus = 2147483647;

} // namespace

timbre_embedding_predictor_argru::timbre_embedding_predictor_argru(hnni::backend* owner, const sizes& fields,
                                                                   bool styled)
    : hnni::component(owner), m_sizes(fields), m_styled(styled)
{
}

timbre_embedding_predictor_argru::~timbre_embedding_predictor_argru() = default;

std::unique_ptr<hnni::component> timbre_embedding_predictor_argru::create(hnni::backend* owner,
                                                                          const unsigned char* data, int size,
                                                                          int version)
{
    sizes f;
    payload_reader in(data, size);
    // The payload is exactly four integers and a float, 20 bytes. Negative sizes are left for
    // configure_children to refuse.
    if (size != 20 || !in.i32(f.embedding) || !in.i32(f.noise) || !in.i32(f.encoding) || !in.i32(f.hidden)
        || !in.f32(f.hidden_scale))
        return nullptr;
    return std::make_unique<timbre_embedding_predictor_argru>(owner, f, version == 1);
}

std::unique_ptr<hnni::component> timbre_embedding_predictor_argru::clone(const hnni::parameter_pool* pool) const
{
    return clone_children(
        *this, std::make_unique<timbre_embedding_predictor_argru>(clone_backend(pool), m_sizes, m_styled), pool);
}

bool timbre_embedding_predictor_argru::configure_children()
{
    if (m_children.size() != (m_styled ? 5u : 4u))
        return false;
    m_format = child_as<folded_timbre_format>(*this, 0);
    m_encoder = child_as<hnni::module>(*this, 1);
    m_cell = child_as<hnni::layer_grucell>(*this, 2);
    m_output_network = child_as<hnni::module>(*this, 3);
    m_style = m_styled ? hnni::child_vector(m_children[4].get()) : nullptr;
    if (!m_format || !m_encoder || !m_cell || !m_output_network || (m_styled && !m_style))
        return false;
    const sizes& s = m_sizes;
    if (s.embedding < 0 || s.noise < 0 || s.encoding < 0 || s.hidden < 0)
        return false;
    // The cell steps on vectors of these lengths without checking them.
    const std::int64_t cell_inputs = static_cast<std::int64_t>(s.encoding) + s.embedding + style_size();
    if (m_cell->input_size() != cell_inputs || m_cell->hidden_size() != s.hidden)
        return false;
    // Comes last because reset reads the layout through m_format and the style length through
    // m_style.
    reset();
    return true;
}

int timbre_embedding_predictor_argru::style_size() const
{
    return m_style != nullptr ? m_style->size() : 0;
}

void timbre_embedding_predictor_argru::reset()
{
    const auto& layout = m_format->m_layout;
    m_frame_sum = m_backend->new_vector(layout.frame_feature_size, false, false);
    m_frame_mean = m_backend->new_vector(layout.frame_feature_size, false, false);
    // The encoder is fed one frame per call: the phoneme features first, then the frame mean.
    hnni::resize_vector_list(m_phoneme_input.frames, m_backend, 1,
                             layout.phoneme_feature_size + layout.frame_feature_size);
    m_encodings.frames.clear();
    m_encodings.final = false;
    m_cell_input = m_backend->new_vector(m_sizes.encoding + m_sizes.embedding + style_size(), true, false);
    m_hidden = m_backend->new_vector(m_sizes.hidden, true, false);
    // Holds the hidden state at 0 to hidden - 1 and the noise after it; draw_noise and predict
    // both rely on this order.
    hnni::resize_vector_list(m_output_input.frames, m_backend, 1, m_sizes.hidden + m_sizes.noise);
    hnni::resize_vector_list(m_output.frames, m_backend, 1, m_sizes.embedding);
    // The first step of a stream has no earlier embedding, so it reads zeros as its previous one.
    m_output.frames[0]->zero();
    // A seed left over from the old stream would be paired with the first encoding of the new one
    // and shift all that follow.
    m_seeds.clear();
    hnni::component::reset();
}

void timbre_embedding_predictor_argru::predict(hnni::sequence* out, const hnni::vector& features,
                                               const hnni::sequence& frames, bool final, std::int32_t seed)
{
    const auto& layout = m_format->m_layout;
    const int p = layout.phoneme_feature_size;
    const int f = layout.frame_feature_size;
    hnni::require_size(features, p, "timbre phoneme features");
    // Queued before the encoder runs, because the encoding of this very phoneme may already be
    // released in this call.
    m_seeds.push_back(seed);

    m_frame_sum->zero();
    for (const auto& frame : frames.frames) {
        hnni::require_size(*frame, f, "timbre input frame");
        frame->add_to(*m_frame_sum);
    }
    // A phoneme without frames has no mean to take; it counts as an all-zero frame.
    if (frames.frames.empty())
        m_frame_mean->zero();
    else
        m_frame_sum->scale(*m_frame_mean, 1.0f / static_cast<float>(frames.frames.size()));

    hnni::vector& input = *m_phoneme_input.frames[0];
    copy_elements(features, input, 0, p);
    copy_elements(*m_frame_mean, input, p, f);
    m_phoneme_input.final = final;
    m_encoder->forward(&m_encodings, m_phoneme_input);

    const int e = m_sizes.embedding;
    const int c = m_sizes.encoding;
    const int h = m_sizes.hidden;
    // Can be 0, which leaves out empty. If an encoder holds back one phoneme, three calls release
    // 0, 1 and 2 encodings, and the queue holds 1, 1 and 0 seeds afterwards.
    const auto m = static_cast<int>(m_encodings.frames.size());
    hnni::resize_vector_list(out->frames, m_backend, m, e);
    hnni::vector& output_input = *m_output_input.frames[0];
    for (int k = 0; k < m; ++k) {
        const hnni::vector& encoding = *m_encodings.frames[static_cast<std::size_t>(k)];
        // The embedding of the step before, possibly from an earlier call. It has to be copied
        // into the cell input before the output network overwrites m_output below.
        const hnni::vector& previous = *m_output.frames[0];
        if (encoding.size() < c || previous.size() < e)
            throw hnni::shape_error("timbre encoder or output network gave too short a vector");
        copy_elements(encoding, *m_cell_input, 0, c);
        copy_elements(previous, *m_cell_input, c, e);
        if (m_style != nullptr)
            copy_elements(*m_style, *m_cell_input, c + e, style_size());
        m_cell->step(m_hidden.get(), m_cell_input.get());
        // Scales the stored state itself, so the factor acts on the next step as well as on this
        // embedding.
        m_hidden->scale(*m_hidden, m_sizes.hidden_scale);

        if (m_seeds.empty())
            throw hnni::shape_error("timbre encoder released more encodings than phonemes");
        const std::int32_t phoneme_seed = m_seeds.front();
        m_seeds.pop_front();
        // Must run before the hidden state is copied in: for seeds -1 and 0 draw_noise fills the
        // whole vector, including the part that belongs to the state.
        if (m_sizes.noise >= 1)
            draw_noise(output_input, phoneme_seed);
        copy_elements(*m_hidden, output_input, 0, h);
        m_output_network->forward(&m_output, m_output_input);
        if (m_output.frames.size() != 1 || m_output.frames[0]->size() < e)
            throw hnni::shape_error("timbre output network must give one embedding per step");
        m_output.frames[0]->copy_to(*out->frames[static_cast<std::size_t>(k)]);
    }
    // The flag comes from the encoder and not from the argument, so out ends when the encodings
    // do.
    out->final = m_encodings.final;
}

void timbre_embedding_predictor_argru::draw_noise(hnni::vector& input, std::int32_t seed)
{
    // Seed -1 takes its values from the vector's own generator and leaves m_rng untouched; seed 0
    // means no noise at all.
    if (seed == -1) {
        input.fill_normal(0.0f, 1.0f);
        return;
    }
    if (seed == 0) {
        input.zero();
        return;
    }
    // Restarting from the seed each time keeps earlier phonemes from influencing m_rng. Negative
    // seeds wrap through 64 bits before the remainder, so -2 becomes 2. A remainder of 0, as for
    // seed 2147483647, is replaced by 1.
    m_rng = static_cast<std::uint64_t>(static_cast<std::int64_t>(seed)) % engine_modulus;
    if (m_rng == 0)
        m_rng = 1;
    const int h = m_sizes.hidden;
    // Writes only behind the hidden part: value k lands at index hidden + k.
    hnni::random::fill_normal(m_rng, m_sizes.noise, 0.0f, 2.0f,
                              [&](std::int64_t k, float value) { input.set(h + static_cast<int>(k), value); });
}

} // namespace qlslab
