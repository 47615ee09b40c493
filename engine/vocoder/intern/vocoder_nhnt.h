#pragma once
// The streaming nhnt vocoder: a harmonic branch, a subharmonic branch (the source modulated by
// subharmonics plus a bias) and a neural noise branch, each through its own time-varying
// filter whose frames come from one spectrum generator. Built by its pipeline from the
// model's children, which it borrows; one thread at a time.

#include "engine/vocoder/intern/vocoder_core.h"

#include <memory>
#include <vector>

namespace hnni {
class comp_vector;
}

namespace nhv {

class spectrum_generator;
class subgen;

class vocoder_nhnt : private vocoder_core {
public:
    struct config : vocoder_parts {
        hnni::module* subharmonics_gen = nullptr;
        hnni::comp_vector* subharmonics = nullptr;
        spectrum_generator* filter_gen = nullptr;
        ltvfilter_base* ltvfilter_s = nullptr;
        float subharmonics_bias = 1.0f;
    };

    explicit vocoder_nhnt(const config& cfg);
    ~vocoder_nhnt();
    vocoder_nhnt(const vocoder_nhnt&) = delete;
    vocoder_nhnt& operator=(const vocoder_nhnt&) = delete;

    // Also restarts the subharmonic generator and its weight network, so that a stream
    // rendered again after a reset repeats the first rendering.
    void reset();
    void proc(hnni::sequence* out, hnni::sequence* out_h, hnni::sequence* out_n, const hnni::sequence& in,
              const float* in_rd_offsets, spectrum_callback callback);

    int hop_size() const { return m_hop_size; }

private:
    void queue_filter_frames();
    void run_subharmonic_source();
    void modulate_source();
    void subharmonic_filter(const spectrum_callback& callback);
    void harmonic_filter(const spectrum_callback& callback);
    void neural_source();
    void noise_filter(const spectrum_callback& callback);
    void mix(hnni::sequence* out, hnni::sequence* out_h, hnni::sequence* out_n);

    std::unique_ptr<subgen> m_subgen;
    hnni::module* m_subharmonics_gen = nullptr;
    hnni::comp_vector* m_subharmonics = nullptr;
    spectrum_generator* m_filter_gen = nullptr;
    ltvfilter_base* m_ltvfilter_s = nullptr;
    hnni::sequence m_feats;
    hnni::sequence m_rd_out;
    hnni::sequence m_common_out;
    hnni::sequence m_subharmonics_out;
    hnni::sequence m_cond_h;
    hnni::sequence m_feat_one;
    hnni::sequence m_cond_n;
    hnni::sequence m_cond_s;
    hnni::sequence m_filter_runs[3];
    frmbuf_sequence m_src_frames;
    frmbuf_sequence m_filt_h;
    frmbuf_sequence m_frm_one;
    frmbuf_sequence m_filt_s;
    frmbuf_sequence m_srcnet_out;
    frmbuf_sequence m_filt_n;
    frmbuf_sequence m_subgen_out;
    frmbuf_sequence m_src_s;
    frmbuf_sequence m_src_n;
    source_param_sequence m_src_params;
    source_param_sequence m_subgen_records;
    std::vector<float> m_subgen_phases;
    std::vector<std::vector<float>> m_subgen_weights;
    // Weight lists the subharmonic generator has read, filled again for later frames.
    std::vector<std::vector<float>> m_spare_weights;
    stage_ring<source_param> m_tmp_feat;
    std::vector<double> m_new_phases;
    stage_ring<double> m_src_phases;
    stage_ring<source_param> m_subgen_params;
    stage_ring<std::vector<float>> m_subharmonics_queue;
    frame_ring m_pending_subgen;
    frame_ring m_pending_src_s;
    frame_ring m_pending_src_n;
    frame_queue m_src_queue;
    vector_queue m_feat_queue;
    std::vector<std::unique_ptr<hnni::vector>> m_spare_feats;
    stage_ring<std::unique_ptr<hnni::vector>> m_cond_queue_h;
    stage_ring<std::unique_ptr<hnni::vector>> m_cond_queue_s;
    stage_ring<std::unique_ptr<hnni::vector>> m_cond_queue_n;
    frame_ring m_pending_h;
    frame_ring m_pending_n;
    frame_ring m_pending_s;
    int m_consumer_feat_srcnet = 0;
    int m_consumer_src_h = 0;
    int m_consumer_src_n = 1;
    int m_consumer_src_s = 2;
    float m_subharmonics_bias = 1.0f;
    bool m_final = false;
};

} // namespace nhv
