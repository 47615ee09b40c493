/*
 * Maps a stream of phoneme vectors and per-frame side inputs to two conditioning streams. The base
 * class queues and joins the inputs, and encode passes the same joined frames to both output
 * networks, so the streams describe the same frames. A call may return fewer frames than it took
 * in, or none.
 */
#include "engine/generators/timbre/timbre_context_encoder_v2.h"

#include "engine/generators/registry/tag_registration.h"
#include "engine/models/blocks/registry/component_support.h"

namespace qlx {

namespace {

void empty_outputs(hnni::sequence* out1, hnni::sequence* out2, bool final)
{
    out2->frames.clear();
    out1->frames.clear();
    out1->final = out2->final = final;
}

} // namespace

void timbre_context_encoder_v2::attach_handler(hnni::loader& target)
{
    register_tag(target, "_vqctx1", qlslab::make_plain<timbre_context_encoder_v2>);
}

std::unique_ptr<hnni::component> timbre_context_encoder_v2::clone(const hnni::parameter_pool* pool) const
{
    // The copy's own vectors live where its children's do.
    return qlslab::clone_children(*this, std::make_unique<timbre_context_encoder_v2>(clone_backend(pool)), pool);
}

// Child 1 is m_output2 and child 2 is m_output1, the reverse of their numbering. A fourth child is
// optional, but it must be an embedding when present.
bool timbre_context_encoder_v2::configure_children()
{
    if (m_children.size() < 3)
        return false;
    m_phoneme_network = qlslab::child_as<hnni::module>(*this, 0);
    m_output2 = qlslab::child_as<hnni::module>(*this, 1);
    m_output1 = qlslab::child_as<hnni::module>(*this, 2);
    if (!m_phoneme_network || !m_output1 || !m_output2)
        return false;
    return configure_embedding(3);
}

void timbre_context_encoder_v2::encode(hnni::sequence* out1, hnni::sequence* out2, const float* w,
                                       const hnni::sequence& context, const hnni::sequence& constant,
                                       const hnni::sequence* styles, const std::int32_t* frame_counts,
                                       const std::int32_t* language_indices, const float* phoneme_scales)
{
    const hnni::sequence* joined = join_chunk(*m_phoneme_network, context, w, constant, styles, frame_counts,
                                              language_indices, phoneme_scales);
    // Nothing is ready, so frames from an earlier call are cleared and the final flag is still
    // passed on.
    if (joined == nullptr) {
        empty_outputs(out1, out2, context.final);
    } else {
        m_output1->forward(out1, *joined);
        m_output2->forward(out2, *joined);
    }
    // Counts the frames taken in, not those put out: a first chunk that is wholly held back still
    // starts the stream.
    count_frames(constant.frames.size());
}

} // namespace qlx
