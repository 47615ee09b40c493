/*
 * Runs one encoder layer over a whole sequence, passing frames between sub-layers through scratch
 * sequences held in the object. configure_children() binds typed pointers to the child list first;
 * encode() then works through those pointers. Because the scratch is overwritten on every call,
 * one object serves one call at a time.
 */
#include "engine/inference/transformer_encoder.h"

#include "engine/inference/multihead_attention.h"
#include "engine/inference/sequence_fitting.h"

namespace hnni {

namespace {

// out[t] += x[t]; both must hold one frame of the same size per position.
void add_residual(sequence& out, const sequence& x)
{
    if (out.frames.size() != x.frames.size())
        throw shape_error("transformer encoder: a sub-layer changed the number of frames");
    for (std::size_t t = 0; t < x.frames.size(); ++t) {
        require_size(*x.frames[t], out.frames[t]->size(), "transformer encoder residual");
        x.frames[t]->add_to(*out.frames[t]);
    }
}

} // namespace

std::unique_ptr<component> layer_transformer_encoder::clone(const parameter_pool* pool) const
{
    auto copy = std::make_unique<layer_transformer_encoder>(clone_backend(pool), m_norm_first);
    clone_children_into(*copy, pool);
    // The pointers must be bound again here, as they have to name the copy's own children.
    copy->configure_children();
    return copy;
}

// Position alone gives a child its role, and one of the wrong type casts to null and makes the
// result false.
bool layer_transformer_encoder::configure_children()
{
    if (m_children.size() != 6)
        return false;
    m_attention = dynamic_cast<layer_multihead_attention*>(m_children[0].get());
    m_ff1 = dynamic_cast<module*>(m_children[1].get());
    m_ff2 = dynamic_cast<module*>(m_children[2].get());
    m_norm1 = dynamic_cast<module*>(m_children[3].get());
    m_norm2 = dynamic_cast<module*>(m_children[4].get());
    m_activation = dynamic_cast<module*>(m_children[5].get());
    return m_attention && m_ff1 && m_ff2 && m_norm1 && m_norm2 && m_activation;
}

// out must not be in: attend() fills out before the first residual reads in again.
void layer_transformer_encoder::encode(sequence* out, const sequence& in, const vector* key_mask)
{
    if (m_norm_first) {
        m_norm1->forward(&m_tmp, in);
        m_attention->attend(out, m_tmp, m_tmp, m_tmp, key_mask);
        add_residual(*out, in);
        m_norm2->forward(&m_tmp, *out);
        m_ff1->forward(&m_ff_hidden, m_tmp);
        m_activation->forward(&m_ff_act, m_ff_hidden);
        m_ff2->forward(&m_tmp, m_ff_act);
        add_residual(*out, m_tmp);
    } else {
        m_attention->attend(out, in, in, in, key_mask);
        add_residual(*out, in);
        m_norm1->forward(&m_tmp, *out);
        m_ff1->forward(&m_ff_hidden, m_tmp);
        m_activation->forward(&m_ff_act, m_ff_hidden);
        m_ff2->forward(out, m_ff_act);
        // The sum gathers in m_tmp, so the last normalisation reads one sequence and writes
        // another.
        add_residual(m_tmp, *out);
        m_norm2->forward(out, m_tmp);
    }
}

} // namespace hnni
