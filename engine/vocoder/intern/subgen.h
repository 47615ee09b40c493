#pragma once
// The subharmonic source: sinusoids at fixed ratios of each frame's f0, with per-frame log
// amplitudes and phase offsets, phase-locked to the harmonic source's running phase and
// overlap-added like it. Used by the thread that runs its vocoder.

#include "engine/inference/data_components.h"
#include "engine/vocoder/intern/overlap_add.h"
#include "engine/vocoder/intern/records.h"

#include <memory>
#include <vector>

namespace nhv {

class subgen {
public:
    subgen(const hnni::comp_vector* subharmonics, std::shared_ptr<float_pool> frmbuf_pool, int hop, float gain,
           float period);

    void reset();
    // phases and parameters (M log amplitudes, then M phase offsets) are indexed like the records.
    void proc(frmbuf_sequence& out, const source_param_sequence& in, const std::vector<float>& phases,
              const std::vector<std::vector<float>>& parameters);

    int ratio_count() const { return static_cast<int>(m_ratios.size()); }

private:
    std::shared_ptr<float_pool> m_frmbuf_pool;
    hop_overlap_add m_ola;
    std::vector<float> m_synth;
    std::vector<float> m_ratios;
    int m_hop;
    float m_period;
    bool m_first = true;
    bool m_final = false;
};

} // namespace nhv
