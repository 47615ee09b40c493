#pragma once
// Scaled dot-product attention with several heads over whole sequences. Not a module: the
// transformer encoder calls attend() with one sequence as query, key and value. Its run-time
// matrices are reused storage only; one thread at a time.

#include "engine/inference/component.h"

namespace hnni {

class matrix_dense;

struct attention_settings {
    int embed_dim = -1;
    int reserved1 = -1;
    int reserved2 = -1;
    int num_heads = -1;
    bool qkv_bias = false;     // the query, key and value projections carry biases
    bool bias_kv = false;      // a learned key and value follow the key frames
    bool out_bias = false;     // the output projection carries a bias
    bool zero_attn = false;    // an all-zero key and value follow those
};

class layer_multihead_attention : public component {
public:
    layer_multihead_attention(hnni::backend* owner, attention_settings settings)
        : component(owner), m_settings(settings) {}

    std::unique_ptr<component> clone(const parameter_pool* pool) const override;
    // Children: query, key and value projections (linear layers), the learned key and value
    // when bias_kv, then the output projection; all projecting to embed_dim.
    bool configure_children() override;

    // One output frame of embed_dim elements per query frame. A key_mask of n_k elements
    // excludes keys whose entry is 1.
    void attend(sequence* out, const sequence& query, const sequence& key, const sequence& value,
                const vector* key_mask);

    int embed_dim() const { return m_settings.embed_dim; }
    int reserved1() const { return m_settings.reserved1; }
    int reserved2() const { return m_settings.reserved2; }
    int num_heads() const { return m_settings.num_heads; }
    bool qkv_bias() const { return m_settings.qkv_bias; }
    bool bias_kv() const { return m_settings.bias_kv; }
    bool out_bias() const { return m_settings.out_bias; }
    bool zero_attn() const { return m_settings.zero_attn; }

    attention_settings m_settings;
    matrix* m_wq = nullptr;
    matrix* m_wk = nullptr;
    matrix* m_wv = nullptr;
    vector* m_bq = nullptr;
    vector* m_bk = nullptr;
    vector* m_bv = nullptr;
    vector* m_bias_k = nullptr;
    vector* m_bias_v = nullptr;
    matrix* m_wo = nullptr;
    vector* m_bo = nullptr;

    std::vector<std::unique_ptr<matrix_dense>> m_keys;   // per head: L × d
    std::vector<std::unique_ptr<matrix_dense>> m_values; // per head: d × L
    std::unique_ptr<vector> m_proj;
    std::unique_ptr<vector> m_head_out;
    std::unique_ptr<vector> m_scores;
    std::unique_ptr<vector> m_mask_ext;
    std::vector<vector*> m_head_views;
    std::vector<std::unique_ptr<vector>> m_queries;

private:
    bool take_projection(std::size_t index, bool with_bias, matrix*& weight, vector*& bias);
    void full_product(vector& y, const matrix& m, const vector& x) const;
    void fit_storage(int key_count);
};

} // namespace hnni
