#pragma once
// Measures the harmonics of a segment with sgm_measure_harmonics' Blackman window, for a caller
// measuring every frame: the window of each length is computed once and kept in one store that
// is allocated once (when it is full, every window is dropped and computed again as it comes),
// only the harmonics asked for are summed (sgm_measure_harmonics_direct), and the scratch is
// reused. One thread at a time.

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
    std::vector<double> m_work;
};

} // namespace qlx
