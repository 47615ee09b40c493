#pragma once
// The neural source: the filtered harmonic frames are split into sub-bands, joined with as
// many Gaussian noise values, run through a non-causal WaveNet conditioned on the upsampled
// frame features, mapped to one value per band (optionally a sigmoid gain on that noise) and
// rebuilt into full-band frames. Used by the thread that runs its vocoder.

#include "engine/vocoder/intern/normal_noise.h"
#include "engine/vocoder/intern/records.h"
#include "engine/vocoder/intern/upscale.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qlslab {
class noncausal_wavenet;
}

namespace nhv {

class srcnet {
public:
    srcnet(std::shared_ptr<float_pool> frmbuf_pool, std::shared_ptr<vector_pool> vec_pool, hnni::module* upscaler,
           hnni::module* downscaler, qlslab::noncausal_wavenet* wavenet, hnni::module* output, int hop, int num_bands,
           bool noise_modulation);

    void reset();
    // feats and filt_h hold the same frames; out receives the full frames completed so far.
    void proc(frmbuf_sequence& out, const hnni::sequence& feats, const frmbuf_sequence& filt_h);

private:
    void compensate_analysis_delay();
    void queue_excitation();
    bool run_wavenet();
    void modulate();
    void emit(frmbuf_sequence& out);

    std::shared_ptr<float_pool> m_frmbuf_pool;
    std::shared_ptr<vector_pool> m_vec_pool;
    hnni::backend* m_backend;
    hnni::module* m_upscaler;
    hnni::module* m_downscaler;
    qlslab::noncausal_wavenet* m_wavenet;
    hnni::module* m_output;
    std::unique_ptr<upscale_linear> m_upsampler;
    hnni::sequence m_fullband;
    hnni::sequence m_down;
    hnni::sequence m_tmp_src;
    hnni::sequence m_tmp_cond;
    hnni::sequence m_wavenet_out;
    hnni::sequence m_output_out;
    hnni::sequence m_synth_out;
    hnni::sequence m_upsampled;
    multi_consumer_queue<vector_handle> m_tmp_cat;
    stage_ring<std::unique_ptr<hnni::vector>> m_tmp_interp_ncwavenet;
    // Conditioning vectors the WaveNet has read, interpolated into again.
    std::vector<std::unique_ptr<hnni::vector>> m_spare_cond;
    float_handle m_held;
    int m_fill = 0;
    normal_noise m_noise;
    int m_dropped = 0;
    // Sub-band vectors the stream needs (one per band-count samples) and those queued so far.
    std::int64_t m_needed = 0;
    std::int64_t m_queued = 0;
    int m_hop;
    int m_num_bands;
    int m_consumer_cat_ncwavenet = 0;
    int m_consumer_cat_modulation = -1;
    bool m_noise_modulation;
    bool m_final = false;
};

} // namespace nhv
