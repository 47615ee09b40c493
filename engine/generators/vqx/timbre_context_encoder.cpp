/*
 * Runs a chunk through the segment network and the frame network. The queueing and joining are
 * done by the base class's join_chunk, and the frame network sees a chunk only once joined frames
 * exist.
 */
#include "engine/generators/vqx/timbre_context_encoder.h"

#include "engine/models/blocks/registry/component_support.h"

namespace halvenor::timbre_vqvae {

std::unique_ptr<hnni::component> timbre_context_encoder::clone(const hnni::parameter_pool* pool) const
{
    return qlslab::clone_children(*this, std::make_unique<timbre_context_encoder>(clone_backend(pool)), pool);
}

bool timbre_context_encoder::configure_children()
{
    if (m_children.size() < 2)
        return false;
    m_segment_network = qlslab::child_as<hnni::module>(*this, 0);
    m_frame_network = qlslab::child_as<hnni::module>(*this, 1);
    if (!m_segment_network || !m_frame_network)
        return false;
    // The optional embedding is looked for at index 2, right after the two networks.
    return configure_embedding(2);
}

void timbre_context_encoder::encode(hnni::sequence* out, const float* scalars, const hnni::sequence& contexts,
                                    const hnni::sequence& tokens, const hnni::sequence* styles,
                                    const std::int32_t* frame_counts, const std::int32_t* phoneset_indices)
{
    const hnni::sequence* joined = join_chunk(*m_segment_network, contexts, scalars, tokens, styles, frame_counts,
                                              phoneset_indices, nullptr);
    // With nothing joined yet, out is emptied so that frames from an earlier call are not taken
    // for new ones, and it still carries the chunk's final flag.
    if (joined == nullptr) {
        out->frames.clear();
        out->final = contexts.final;
    } else {
        m_frame_network->forward(out, *joined);
    }
    // Runs on both paths, so the frames are counted even when the chunk produced no output.
    count_frames(tokens.frames.size());
}

} // namespace halvenor::timbre_vqvae
