#pragma once
// Measures the harmonics of a segment exactly as sgm_measure_harmonics does, bit for bit, for a
// caller measuring every frame: the Blackman window of each length is computed once and kept in
// one store that is allocated once (when it is full, every window is dropped and computed again
// as it comes), and the transform's buffers are reused. One thread at a time.

#include <vector>

namespace qlx {

class harmonic_measurer {
public:
    void measure(const float* x, int n, int count, float* amplitudes, float* phases, float f0, float sample_rate);

private:
    struct window {
        std::size_t offset = 0; // in m_store
        int length = 0;         // 0 where not computed
        float sum = 0.0f;
    };
    const window& window_of(int n);

    std::vector<window> m_windows; // by length
    std::vector<float> m_store;
    std::size_t m_stored = 0;
    std::vector<float> m_work;
};

} // namespace qlx
