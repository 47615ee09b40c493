#pragma once
// The harmonic source: per voiced frame a two-hop sum of harmonics of f0 (flat, or coloured
// by the LF pulse of the frame's Rd), Hann-windowed and overlap-added; one hop out per frame.
// Used by the thread that runs its vocoder.

#include "engine/vocoder/intern/overlap_add.h"
#include "engine/vocoder/intern/records.h"

#include <memory>
#include <vector>

namespace nhv {

class srcgen {
public:
    // mode 0: glottal pulse spectrum, 1: flat spectrum.
    srcgen(std::shared_ptr<float_pool> frmbuf_pool, int mode, int hop, float gain, float period);

    void reset();
    // One block per record (one fewer on the first call, one more, the tail, on the final one);
    // with phases, the running phase in cycles after each record is appended.
    void proc(frmbuf_sequence& out, const source_param_sequence& in, std::vector<double>* phases);

private:
    void add_voiced_segment(const source_param& record, float fs);

    std::shared_ptr<float_pool> m_frmbuf_pool;
    hop_overlap_add m_ola;
    std::vector<float> m_synth;
    std::vector<float> m_re;
    std::vector<float> m_im;
    std::vector<float> m_reference_freqs;
    std::vector<float> m_magnitudes;
    std::vector<float> m_phases;
    // The glottal pulse spectrum at the reference frequencies for m_pulse_rd, m_pulse_count of them.
    std::vector<float> m_pulse_magnitudes;
    std::vector<float> m_pulse_phases;
    float m_pulse_rd = 0.0f;
    int m_pulse_count = 0;
    std::vector<float> m_sines;
    std::vector<float> m_cosines;
    std::vector<float> m_chirp_work; // the chirp transform's scratch, kept so frames allocate nothing
    int m_mode;
    int m_hop;
    float m_period;
    double m_phase = 0.0;
    bool m_first = true;
    bool m_final = false;
};

} // namespace nhv
