#pragma once
// What the nhv and nhnt vocoders share: the set-up both build from their model's children (the
// borrowed format, Rd network, common filter network and harmonic and noise filters, the hop,
// the buffer pools, the harmonic source and the neural source network), and the steps both
// streaming loops take alike. Used by the vocoder's thread.

#include "engine/vocoder/intern/records.h"
#include "engine/vocoder/intern/spectrum_sink.h"

#include <functional>
#include <memory>

namespace qlslab {
class noncausal_wavenet;
}

namespace nhv {

class ltvfilter_base;
class srcgen;
class srcnet;

// Frames longer than this come only from a damaged rate or period.
constexpr int max_hop_size = 16384;
// Rounds the format's rate × period in single precision, halves away from zero; 0 (which the
// vocoders refuse) when the result is not a hop from 1 to max_hop_size.
int hop_size_of(float sample_rate, float frame_period);
// Rd of a frame from the Rd network's value x and the caller's offset o.
float rd_from_network(float x, float offset);
// Source records of the input frames: f0 from element 1, voiced from element 0 ≥ 0.5.
void push_source_records(stage_ring<source_param>& records, const hnni::sequence& in, const float* rd_offsets,
                         bool all_voiced, const char* file, int line);
// Moves the waiting records into params: all of them without an Rd network, else one per Rd
// output with its Rd (checks at line and line + 2 of file).
void take_source_params(stage_ring<source_param>& waiting, const hnni::sequence* rd_out, bool final,
                        source_param_sequence& params, const char* file, int line);
// The filter's sink for one spectrum type of the vocoder's callback (empty when it is); it
// refers to the callback, which must outlive it.
spectrum_sink sink_for(const spectrum_callback& callback, spectrum_type type);
// Writes n frames of the mix (noise + harmonic + subharmonic), the periodic part (harmonic +
// subharmonic) and the noise into the outputs that are given, then drops those frames from the
// pending branches. `pending_s` may be null.
void write_outputs(hnni::sequence* out, hnni::sequence* out_h, hnni::sequence* out_n, hnni::backend* backend,
                   int hop, bool final, int n, frame_ring& pending_h, frame_ring& pending_n, frame_ring* pending_s);
// Runs the source network one frame at a time on n frames: feature i after the reader's
// position and frame_slot(i), both lent and put back; its output frames go to `to`. The
// reader's position advances by n.
void run_source_network(srcnet& net, vector_queue& features, int consumer, int n, bool final,
                        const std::function<float_handle&(int)>& frame_slot, hnni::sequence& feat_one,
                        frmbuf_sequence& frm_one, frmbuf_sequence& net_out, frame_ring& to);

// The children and tag settings both vocoders are built from.
struct vocoder_parts {
    qlslab::vocoder_format* format = nullptr;
    hnni::module* rdnet = nullptr;
    hnni::module* filter_common = nullptr;
    ltvfilter_base* ltvfilter_h = nullptr;
    ltvfilter_base* ltvfilter_n = nullptr;
    hnni::module* upscaler = nullptr;
    hnni::module* downscaler = nullptr;
    qlslab::noncausal_wavenet* srcnet = nullptr;
    hnni::module* srcnet_out = nullptr;
    int num_bands = 0;
    float log_srcgen_param = 0.0f;
    float log_noise_gain = 0.0f;
    float sample_rate = 0.0f;
    bool srcnet_flag = false;
};

// Where a vocoder reports the set-up checks: its file and function, and the line of each check.
struct setup_checks {
    const char* file;
    const char* function;
    int ltvfilter_h, ltvfilter_n, hop, fft_size, upscaler, downscaler, srcnet_out;
};

class vocoder_core {
protected:
    // Borrows the parts, checks the filters and the hop (failing at the vocoder's own lines), and
    // builds the pools, the harmonic source and, when the parts hold one, the source network.
    vocoder_core(const vocoder_parts& parts, const setup_checks& checks);
    ~vocoder_core();
    vocoder_core(const vocoder_core&) = delete;
    vocoder_core& operator=(const vocoder_core&) = delete;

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
    int m_hop_size = 0;
    int m_num_bands = 0;
    float m_srcgen_param = 1.0f;
};

} // namespace nhv
