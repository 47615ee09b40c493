/*
 * Computes multi-head attention in two phases: attend first projects all query, key and value
 * frames and spreads them over per-head storage, then scores each query against the keys, turns
 * the scores into weights and mixes the values with them. configure_children must have succeeded
 * before, as it binds the weights that attend uses without checking. The member matrices and
 * vectors are scratch space, resized only when a shape changes and overwritten by each call.
 */
#include "engine/inference/multihead_attention.h"

#include "engine/inference/data_components.h"
#include "engine/inference/layer_linear.h"
#include "engine/inference/sequence_fitting.h"

#include <cmath>

namespace hnni {

namespace {

// A vector of the right size is kept with its old contents, and a new one is not requested zeroed,
// so users must write every element before reading it.
void fit_vector(std::unique_ptr<vector>& v, int size, hnni::backend* maker)
{
    if (!v || v->size() != size)
        v = maker->new_vector(size, false, false);
}

void fit_matrix(std::unique_ptr<matrix_dense>& m, int rows, int cols, hnni::backend* maker)
{
    if (!m || m->rows() != rows || m->cols() != cols)
        m = maker->new_matrix_dense(rows, cols, false, false);
}

} // namespace

std::unique_ptr<component> layer_multihead_attention::clone(const parameter_pool* pool) const
{
    auto copy = std::make_unique<layer_multihead_attention>(clone_backend(pool), m_settings);
    clone_children_into(*copy, pool);
    // The weight pointers are not copied; this binds them to the copy's own children.
    copy->configure_children();
    return copy;
}

// Accepts only a linear layer with exactly the expected number of children, so an unexpected bias
// is refused like a missing one. The column count is left open, because the inputs may have
// another width than embed_dim; attend checks it for each frame.
bool layer_multihead_attention::take_projection(std::size_t index, bool with_bias, matrix*& weight, vector*& bias)
{
    if (index >= m_children.size())
        return false;
    auto* projection = dynamic_cast<layer_linear*>(m_children[index].get());
    if (!projection || projection->m_children.size() != (with_bias ? 2u : 1u))
        return false;
    weight = child_matrix(projection->m_children[0].get());
    bias = with_bias ? child_vector(projection->m_children[1].get()) : nullptr;
    const int e = m_settings.embed_dim;
    return weight && weight->rows() == e && (!with_bias || (bias && bias->size() == e));
}

bool layer_multihead_attention::configure_children()
{
    reset();
    m_wq = m_wk = m_wv = m_wo = nullptr;
    m_bq = m_bk = m_bv = m_bo = m_bias_k = m_bias_v = nullptr;

    const int e = m_settings.embed_dim;
    const int heads = m_settings.num_heads;
    // Every head owns embed_dim / num_heads elements of each projected vector.
    if (e < 1 || heads < 1 || e % heads != 0)
        return false;
    // Held in locals until every check has passed, so a refusal leaves the projection pointers
    // null.
    matrix *wq, *wk, *wv, *wo;
    vector *bq, *bk, *bv, *bo;
    if (!take_projection(0, m_settings.qkv_bias, wq, bq) || !take_projection(1, m_settings.qkv_bias, wk, bk)
        || !take_projection(2, m_settings.qkv_bias, wv, bv))
        return false;
    std::size_t output_index = 3;
    if (m_settings.bias_kv) {
        if (m_children.size() < 5)
            return false;
        m_bias_k = child_vector(m_children[3].get());
        m_bias_v = child_vector(m_children[4].get());
        if (!m_bias_k || !m_bias_v || m_bias_k->size() != e || m_bias_v->size() != e)
            return false;
        output_index = 5;
    }
    // The output projection must also take embed_dim inputs, since it is fed the joined outputs of
    // all heads.
    if (!take_projection(output_index, m_settings.out_bias, wo, bo) || wo->cols() != e)
        return false;
    // full_product applies an auxiliary matrix to the same input and adds into the same output, so
    // the shapes must agree.
    for (const matrix* m : {wq, wk, wv, wo}) {
        const matrix* auxiliary = m->auxiliary();
        if (auxiliary && (auxiliary->rows() != m->rows() || auxiliary->cols() != m->cols()))
            return false;
    }
    m_wq = wq;
    m_wk = wk;
    m_wv = wv;
    m_wo = wo;
    m_bq = bq;
    m_bk = bk;
    m_bv = bv;
    m_bo = bo;
    reset();
    return true;
}

// Adds the product with the auxiliary matrix, if there is one, to the main product. The recursion
// also takes in an auxiliary matrix of the auxiliary one.
void layer_multihead_attention::full_product(vector& y, const matrix& m, const vector& x) const
{
    m.mul(y, x);
    if (const matrix* auxiliary = m.auxiliary()) {
        auto t = auxiliary->backend()->new_vector(auxiliary->rows(), true, false);
        full_product(*t, *auxiliary, x);
        t->add(y, y);
    }
}

// Sizes the scratch space for one call. With embed_dim 8, 2 heads, 5 keys and both extra
// positions, d is 4 and length is 7, so each head gets 7 × 4 keys and 4 × 7 values.
void layer_multihead_attention::fit_storage(int key_count)
{
    const int e = m_settings.embed_dim;
    const int heads = m_settings.num_heads;
    const int d = e / heads;
    const int length = key_count + (m_settings.bias_kv ? 1 : 0) + (m_settings.zero_attn ? 1 : 0);
    m_keys.resize(static_cast<std::size_t>(heads));
    m_values.resize(static_cast<std::size_t>(heads));
    for (int h = 0; h < heads; ++h) {
        // The two layouts are transposed to each other so that both steps are plain matrix-vector
        // products: keys times a query gives one score per position, and values times the weights
        // gives the d elements of the head.
        fit_matrix(m_keys[static_cast<std::size_t>(h)], length, d, m_backend);
        fit_matrix(m_values[static_cast<std::size_t>(h)], d, length, m_backend);
    }
    fit_vector(m_proj, e, m_backend);
    fit_vector(m_head_out, d, m_backend);
    fit_vector(m_scores, length, m_backend);
}

void layer_multihead_attention::attend(sequence* out, const sequence& query, const sequence& key,
                                       const sequence& value, const vector* key_mask)
{
    const int e = m_settings.embed_dim;
    const int heads = m_settings.num_heads;
    const int d = e / heads;
    const int n_q = static_cast<int>(query.frames.size());
    const int n_k = static_cast<int>(key.frames.size());
    // Surplus value frames are allowed and ignored, as only the first n_k are read.
    if (value.frames.size() < key.frames.size())
        throw shape_error("attention: fewer value frames than key frames");
    if (key_mask && key_mask->size() != n_k)
        throw shape_error("attention: the key mask does not have one entry per key frame");
    const int length = n_k + (m_settings.bias_kv ? 1 : 0) + (m_settings.zero_attn ? 1 : 0);
    // Applied to the queries once instead of to every score, with the same result; for d = 4 it is
    // 0.5.
    const float scale = 1.0f / std::sqrt(static_cast<float>(d));

    fit_storage(n_k);
    const vector* mask = key_mask;
    if (key_mask && length != n_k) {
        fit_vector(m_mask_ext, length, m_backend);
        // The appended positions get 0 and so stay visible. For three keys masked 0 0 1 and both
        // extras, the mask becomes 0 0 1 0 0.
        for (int j = 0; j < length; ++j)
            m_mask_ext->set(j, j < n_k ? key_mask->get(j) : 0.0f);
        mask = m_mask_ext.get();
    }

    const std::size_t query_vectors = static_cast<std::size_t>(heads) * static_cast<std::size_t>(n_q);
    m_head_views.resize(static_cast<std::size_t>(heads));
    if (m_queries.size() > query_vectors)
        m_queries.resize(query_vectors);
    m_queries.resize(query_vectors);
    for (auto& q : m_queries)
        fit_vector(q, d, m_backend);

    for (int i = 0; i < n_q; ++i) {
        require_size(*query.frames[static_cast<std::size_t>(i)], m_wq->cols(), "attention query");
        full_product(*m_proj, *m_wq, *query.frames[static_cast<std::size_t>(i)]);
        if (m_bq)
            m_bq->add_to(*m_proj);
        m_proj->scale(*m_proj, scale);
        // Points the views at this frame's slots, which split then fills. With 2 heads, head 1 of
        // frame 3 goes to slot 7; the scoring loop uses the same index.
        for (int h = 0; h < heads; ++h)
            m_head_views[static_cast<std::size_t>(h)] = m_queries[static_cast<std::size_t>(i * heads + h)].get();
        m_proj->split(m_head_views);
    }

    // Keys and values of the appended positions: the learned pair, then the zero pair.
    const auto store_extra = [&](int position, const vector* keys, const vector* values) {
        for (int h = 0; h < heads; ++h)
            for (int c = 0; c < d; ++c) {
                m_keys[static_cast<std::size_t>(h)]->set(position, c, keys ? keys->get(h * d + c) : 0.0f);
                m_values[static_cast<std::size_t>(h)]->set(c, position, values ? values->get(h * d + c) : 0.0f);
            }
    };
    for (int j = 0; j < n_k; ++j) {
        const vector& k = *key.frames[static_cast<std::size_t>(j)];
        require_size(k, m_wk->cols(), "attention key");
        full_product(*m_proj, *m_wk, k);
        if (m_bk)
            m_bk->add_to(*m_proj);
        // Head h owns elements h * d to h * d + d - 1: with d = 4, head 1 takes 4 to 7.
        for (int h = 0; h < heads; ++h)
            for (int c = 0; c < d; ++c)
                m_keys[static_cast<std::size_t>(h)]->set(j, c, m_proj->get(h * d + c));
    }
    for (int j = 0; j < n_k; ++j) {
        const vector& v = *value.frames[static_cast<std::size_t>(j)];
        require_size(v, m_wv->cols(), "attention value");
        full_product(*m_proj, *m_wv, v);
        if (m_bv)
            m_bv->add_to(*m_proj);
        for (int h = 0; h < heads; ++h)
            for (int c = 0; c < d; ++c)
                m_values[static_cast<std::size_t>(h)]->set(c, j, m_proj->get(h * d + c));
    }
    // With three keys the learned pair goes to position 3 and the zero pair to 4, or to 3 if there
    // is no learned pair. This must fill exactly the length that fit_storage allotted.
    int extra = n_k;
    if (m_settings.bias_kv)
        store_extra(extra++, m_bias_k, m_bias_v);
    if (m_settings.zero_attn)
        store_extra(extra, nullptr, nullptr);

    // The input frames have all been projected into the layer's own storage by now, so writing the
    // output cannot disturb a later read of them.
    fit_frames(*out, static_cast<std::size_t>(n_q), e, m_backend);
    out->final = query.final;
    for (int i = 0; i < n_q; ++i) {
        for (int h = 0; h < heads; ++h) {
            m_keys[static_cast<std::size_t>(h)]->mul(*m_scores, *m_queries[static_cast<std::size_t>(i * heads + h)]);
            // Must come before the softmax: a masked score drops by 1e10, which leaves its weight
            // practically zero.
            if (mask)
                mask->scale_add_to(*m_scores, -1e10f);
            m_scores->softmax(*m_scores);
            m_values[static_cast<std::size_t>(h)]->mul(*m_head_out, *m_scores);
            // m_proj is free again after the projections and now collects the head outputs side by
            // side, in the order in which they were split.
            for (int c = 0; c < d; ++c)
                m_proj->set(h * d + c, m_head_out->get(c));
        }
        vector& y = *out->frames[static_cast<std::size_t>(i)];
        full_product(y, *m_wo, *m_proj);
        if (m_bo)
            m_bo->add_to(y);
    }
}

} // namespace hnni
