#pragma once
// Measures the harmonics of a segment with sgm_measure_harmonics' Blackman window, for a caller
// measuring every frame: the window of each length is computed once and kept (a bounded number
// of lengths), only the harmonics asked for are summed (sgm_measure_harmonics_direct), and the
// scratch is reused. One thread at a time.

#include <vector>

namespace qlx {

class harmonic_measurer {
public:
    void measure(const float* x, int n, int count, float* amplitudes, float* phases, float f0, float sample_rate);

private:
    struct window {
        std::vector<float> values;
        float sum = 0.0f;
    };
    const window& window_of(int n);

    std::vector<window> m_windows; // by length; empty where not computed
    int m_windows_kept = 0;
    std::vector<double> m_work;
};

} // namespace qlx
