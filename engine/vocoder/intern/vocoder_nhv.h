#pragma once
// The streaming nhv vocoder: a harmonic source (with an optional Rd network) through one
// time-varying filter, plus a noise source (Gaussian, or a neural source network) through a
// second one, mixed frame by frame. Built by its pipeline from the model's children, which it
// borrows; one thread at a time.

#include "engine/vocoder/intern/records.h"
#include "engine/vocoder/intern/normal_noise.h"

#include <deque>
#include <functional>
#include <memory>

namespace qlslab {
class vocoder_format;
class noncausal_wavenet;
} // namespace qlslab

namespace nhv {

class ltvfilter_base;
class srcgen;
class srcnet;

enum spectrum_type { spectrum_harmonic = 0, spectrum_noise = 1, spectrum_subharmonic = 2 };
using spectrum_callback = std::function<void(float*, int, spectrum_type)>;

// Frames longer than this come only from a damaged rate or period.
constexpr int max_hop_size = 16384;
// Rounds the format's rate × period in single precision, halves away from zero; 0 (which the
// vocoders refuse) when the result is not a hop from 1 to max_hop_size.
int hop_size_of(float sample_rate, float frame_period);
// Rd of a frame from the Rd network's value x and the caller's offset o.
float rd_from_network(float x, float offset);
// Source records of the input frames: f0 from element 1, voiced from element 0 ≥ 0.5.
void push_source_records(std::deque<source_param>& records, const hnni::sequence& in, const float* rd_offsets,
                         bool all_voiced, const char* file, int line);

class vocoder_nhv {
public:
    struct config {
        qlslab::vocoder_format* format = nullptr;
        hnni::module* rdnet = nullptr;
        hnni::module* filter_common = nullptr;
        ltvfilter_base* ltvfilter_h = nullptr;
        ltvfilter_base* ltvfilter_n = nullptr;
        hnni::module* upscaler = nullptr;
        hnni::module* downscaler = nullptr;
        qlslab::noncausal_wavenet* srcnet = nullptr;
        qlslab::noncausal_wavenet* postnet = nullptr;
        hnni::module* srcnet_out = nullptr;
        hnni::module* postnet_out = nullptr;
        int num_bands = 8;
        float log_srcgen_param = 0.0f;
        float log_noise_gain = 0.0f;
        float sample_rate = 0.0f;
        bool srcnet_flag = false;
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

    hnni::backend* m_backend = nullptr;
    std::shared_ptr<float_pool> m_frmbuf_pool;
    std::shared_ptr<vector_pool> m_vec_pool;
    std::unique_ptr<srcgen> m_srcgen;
    std::unique_ptr<srcnet> m_srcnet;
    qlslab::vocoder_format* m_format = nullptr;
    hnni::module* m_rdnet = nullptr;
    hnni::module* m_filter_common = nullptr;
    ltvfilter_base* m_ltvfilter_h = nullptr;
    ltvfilter_base* m_ltvfilter_n = nullptr;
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
    std::deque<source_param> m_tmp_feat;
    frame_queue m_src_queue;
    vector_queue m_feat_queue;
    vector_queue m_common_queue;
    std::deque<float_handle> m_src_n_frames;
    std::deque<float_handle> m_pending_h;
    std::deque<float_handle> m_pending_n;
    normal_noise m_rng;
    int m_consumer_feat_srcnet = -1;
    int m_consumer_feat_h = -1;
    int m_consumer_feat_n = -1;
    int m_consumer_common_h = -1;
    int m_consumer_common_n = -1;
    int m_consumer_src_h = 0;
    int m_consumer_src_n = -1;
    int m_hop_size = 0;
    int m_num_bands = 0;
    float m_srcgen_param = 1.0f;
    float m_noise_gain = 1.0f;
    bool m_final = false;
};

// Moves the waiting records into params: all of them without an Rd network, else one per Rd
// output with its Rd (checks at line and line + 2 of file).
void take_source_params(std::deque<source_param>& waiting, const hnni::sequence* rd_out, bool final,
                        source_param_sequence& params, const char* file, int line);
// Wraps the vocoder's callback into a filter's sink for one spectrum type (empty when it is).
std::function<void(float*, int)> sink_for(const spectrum_callback& callback, spectrum_type type);
// Writes n frames of the mix (noise + harmonic + subharmonic), the periodic part (harmonic +
// subharmonic) and the noise into the outputs that are given, then drops those frames from the
// pending branches. `pending_s` may be null.
void write_outputs(hnni::sequence* out, hnni::sequence* out_h, hnni::sequence* out_n, hnni::backend* backend,
                   int hop, bool final, int n, std::deque<float_handle>& pending_h, std::deque<float_handle>& pending_n,
                   std::deque<float_handle>* pending_s);
// Runs the source network one frame at a time on n frames: feature i after the reader's
// position and frame_slot(i), both lent and put back; its output frames go to `to`. The
// reader's position advances by n.
void run_source_network(srcnet& net, vector_queue& features, int consumer, int n, bool final,
                        const std::function<float_handle&(int)>& frame_slot, hnni::sequence& feat_one,
                        frmbuf_sequence& frm_one, frmbuf_sequence& net_out, std::deque<float_handle>& to);
// The pools and the source generator of one vocoder; the vector pool only for a source
// network whose band count can split the hop.
struct source_stages {
    std::shared_ptr<float_pool> frames;
    std::shared_ptr<vector_pool> vectors;
    std::unique_ptr<srcgen> generator;
};
source_stages make_source_stages(hnni::backend* backend, int hop, int num_bands, bool has_srcnet, bool has_rdnet,
                                 float srcgen_param, float period);

} // namespace nhv
