/*
 * Turns codes into frames in one pass: decode() builds an interleaved vector for each conditioning
 * frame from the codebooks, then runs the input, conditioned and output networks in that order,
 * each reading the sequence the one before it left in a member. configure_children() has to
 * succeed first, because it binds the raw child pointers and makes the lookup buffer. encode()
 * leaves the work to the context encoder, and its output can serve as the conditioning that
 * decode() takes.
 */
#include "engine/generators/vqx/vqvae_2d_residual.h"

#include "engine/generators/support/embedding_row.h"
#include "engine/generators/vqx/timbre_context_encoder.h"
#include "engine/inference/data_components.h"
#include "engine/inference/layer_linear.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/convolution/noncausal_wavenet.h"
#include "engine/models/blocks/registry/component_support.h"

namespace halvenor::timbre_vqvae {

std::unique_ptr<hnni::component> vqvae_2d_residual::clone(const hnni::parameter_pool* pool) const
{
    return qlslab::clone_children(*this, std::make_unique<vqvae_2d_residual>(clone_backend(pool)), pool);
}

bool vqvae_2d_residual::configure_children()
{
    if (m_children.size() != 5)
        return false;
    // Emptied first so that no pointers from an earlier configuration remain.
    m_codebooks.clear();
    auto* books = qlslab::child_as<hnni::list>(*this, 0);
    if (!books || !qlslab::collect_children<hnni::layer_embedding>(*books, m_codebooks) || m_codebooks.empty())
        return false;
    const int dim = m_codebooks.front()->dim();
    // One lookup buffer serves all codebooks, and decode() sizes its frames as count times
    // dimension, so a book of another dimension is refused.
    for (const hnni::layer_embedding* book : m_codebooks)
        if (book->dim() != dim)
            return false;
    m_lookup = m_backend->new_vector(dim, true, false);
    m_input_network = qlslab::child_as<hnni::module>(*this, 1);
    m_conditioned_network = qlslab::child_as<qlslab::noncausal_wavenet>(*this, 2);
    m_output_network = qlslab::child_as<hnni::module>(*this, 3);
    m_context_encoder = qlslab::child_as<timbre_context_encoder>(*this, 4);
    if (!m_input_network || !m_conditioned_network || !m_output_network || !m_context_encoder)
        return false;
    reset();
    return true;
}

void vqvae_2d_residual::reset()
{
    hnni::component::reset();
    m_code_frames = {};
    m_input_out = {};
    m_conditioned_out = {};
}

void vqvae_2d_residual::encode(hnni::sequence* out, const hnni::sequence& contexts, const hnni::sequence& tokens,
                               const std::int32_t* frame_counts, const float* scalars,
                               const std::int32_t* phoneset_indices)
{
    m_context_encoder->encode(out, scalars, contexts, tokens, nullptr, frame_counts, phoneset_indices);
}

void vqvae_2d_residual::decode(hnni::sequence* out, const std::int32_t* codes, const hnni::sequence& conditioning)
{
    const int m = codebook_count();
    const int d = m_lookup->size();
    const std::size_t frames = conditioning.frames.size();
    hnni::resize_vector_list(m_code_frames.frames, m_backend, static_cast<int>(frames), m * d);
    // The end flag travels with the frames, so the networks learn of the end of the stream along
    // with its last frames.
    m_code_frames.final = conditioning.final;
    for (int b = 0; b < m; ++b)
        for (std::size_t f = 0; f < frames; ++f) {
            // Codes lie frame by frame: with 4 codebooks, frame 2 and book 1 read codes[9].
            qlx::lookup_row(*m_codebooks[static_cast<std::size_t>(b)], *m_lookup,
                            codes[f * static_cast<std::size_t>(m) + static_cast<std::size_t>(b)]);
            // Elements of the same index from all books lie side by side. With m = 2 and d = 3,
            // book 0 fills 0, 2, 4 and book 1 fills 1, 3, 5.
            for (int k = 0; k < d; ++k)
                m_code_frames.frames[f]->set(b + k * m, m_lookup->get(k));
        }
    m_input_network->forward(&m_input_out, m_code_frames);
    m_conditioned_network->forward_with_condition(&m_conditioned_out, m_input_out, &conditioning);
    m_output_network->forward(out, m_conditioned_out);
}

} // namespace halvenor::timbre_vqvae
