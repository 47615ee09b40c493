#pragma once
// One transformer encoder layer: self-attention and a feed-forward network, each with a
// residual connection and a normalisation, normalising first or after the residual sum.
// Not a module: the computation is encode(). One thread at a time.

#include "engine/inference/component.h"

namespace hnni {

class layer_multihead_attention;

class layer_transformer_encoder : public component {
public:
    layer_transformer_encoder(hnni::backend* owner, bool norm_first) : component(owner), m_norm_first(norm_first) {}

    std::unique_ptr<component> clone(const parameter_pool* pool) const override;
    // Children: attention, first and second feed-forward modules, the normalisations around
    // the attention and around the feed-forward network, the activation.
    bool configure_children() override;

    // One output frame per input frame, each of the attention's embedding size.
    void encode(sequence* out, const sequence& in, const vector* key_mask);

    sequence m_ff_hidden;
    sequence m_ff_act;
    sequence m_tmp;
    layer_multihead_attention* m_attention = nullptr;
    module* m_ff1 = nullptr;
    module* m_ff2 = nullptr;
    module* m_norm1 = nullptr;
    module* m_norm2 = nullptr;
    module* m_activation = nullptr;
    bool m_norm_first;
};

} // namespace hnni
