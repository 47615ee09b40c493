#pragma once
// A streaming symmetric FIR smoother for per-frame pitch values: samples are pushed one at a
// time, smoothed values popped once a window is full; flush repeats the last sample so the
// tail can be popped, and the next push starts a new signal. A plain value; one thread at a time.

#include <deque>
#include <vector>

namespace qlslab {

class fir_smoother {
public:
    // An empty tap list makes a pass-through (one tap of 1), so that pop never reads past the history.
    explicit fir_smoother(std::vector<float> taps = default_taps());

    // The 15-point quadratic Savitzky-Golay smoothing coefficients.
    static std::vector<float> default_taps();

    int size() const { return static_cast<int>(m_taps.size()); }
    int available() const;
    void push(float x);
    // 0 when no window is full.
    float pop();
    void flush();

private:
    std::vector<float> m_taps;
    std::deque<float> m_history;
    bool m_restart = true;
};

} // namespace qlslab
