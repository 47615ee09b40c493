#pragma once
// The streaming nhv vocoder: a harmonic source (with an optional Rd network) through one
// time-varying filter, plus a noise source (Gaussian, or a neural source network) through a
// second one, mixed frame by frame. Built by its pipeline from the model's children, which it
// borrows; one thread at a time.

#include "engine/vocoder/intern/normal_noise.h"
#include "engine/vocoder/intern/vocoder_core.h"

#include <memory>
#include <vector>

namespace nhv {

class vocoder_nhv : private vocoder_core {
public:
    struct config : vocoder_parts {
        qlslab::noncausal_wavenet* postnet = nullptr;
        hnni::module* postnet_out = nullptr;
        bool srcnet_on_filtered = true;
    };

    explicit vocoder_nhv(const config& cfg);
    ~vocoder_nhv();
    vocoder_nhv(const vocoder_nhv&) = delete;
    vocoder_nhv& operator=(const vocoder_nhv&) = delete;

    void reset();
    void proc(hnni::sequence* out, hnni::sequence* out_h, hnni::sequence* out_n, const hnni::sequence& in,
              const float* in_rd_offsets, spectrum_callback callback);

    int hop_size() const { return m_hop_size; }
    const frame_queue& source_queue() const { return m_src_queue; }
    const vector_queue& feature_queue() const { return m_feat_queue; }
    const vector_queue& common_queue() const { return m_common_queue; }
    bool has_srcnet() const { return m_srcnet != nullptr; }

private:
    void harmonic_branch(const spectrum_callback& callback);
    void neural_noise_source();
    void gaussian_noise_source();
    void noise_branch(const spectrum_callback& callback);
    void mix(hnni::sequence* out, hnni::sequence* out_h, hnni::sequence* out_n);
    vector_queue& conditioning_queue(int& consumer, bool harmonic);

    hnni::sequence m_feats;
    hnni::sequence m_rd_out;
    hnni::sequence m_common_out;
    hnni::sequence m_cond_h;
    hnni::sequence m_feat_one;
    hnni::sequence m_cond_n;
    frmbuf_sequence m_src_frames;
    frmbuf_sequence m_filt_h;
    frmbuf_sequence m_frm_one;
    frmbuf_sequence m_srcnet_out;
    frmbuf_sequence m_src_n;
    frmbuf_sequence m_filt_n;
    source_param_sequence m_src_params;
    stage_ring<source_param> m_tmp_feat;
    frame_queue m_src_queue;
    vector_queue m_feat_queue;
    vector_queue m_common_queue;
    // Feature and common-filter vectors every reader is done with, encoded into again.
    std::vector<std::unique_ptr<hnni::vector>> m_spare_feats;
    std::vector<std::unique_ptr<hnni::vector>> m_spare_common;
    frame_ring m_src_n_frames;
    frame_ring m_pending_h;
    frame_ring m_pending_n;
    normal_noise m_rng;
    int m_consumer_feat_srcnet = -1;
    int m_consumer_feat_h = -1;
    int m_consumer_feat_n = -1;
    int m_consumer_common_h = -1;
    int m_consumer_common_n = -1;
    int m_consumer_src_h = 0;
    int m_consumer_src_n = -1;
    float m_noise_gain = 1.0f;
    bool m_final = false;
};

} // namespace nhv
