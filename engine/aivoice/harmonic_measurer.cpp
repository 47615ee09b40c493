#include "engine/aivoice/harmonic_measurer.h"

#include "engine/aivoice/malloced.h"
#include "engine/signal/filters.h"
#include "engine/signal/harmonics.h"

namespace qlx {
namespace {

// Segment lengths follow the pitch, so a voice meets a few hundred; past this many the windows
// are dropped and computed again as they come (at most about 2 MB held).
constexpr int most_windows_kept = 384;

} // namespace

const harmonic_measurer::window& harmonic_measurer::window_of(int n)
{
    const auto index = static_cast<std::size_t>(n);
    if (index >= m_windows.size())
        m_windows.resize(index + 1);
    window& w = m_windows[index];
    if (w.values.empty()) {
        if (m_windows_kept == most_windows_kept) {
            for (auto& kept : m_windows)
                kept = window{};
            m_windows_kept = 0;
        }
        const malloced_floats values(dsp_window("blackman", n, 3));
        w.values.assign(values.get(), values.get() + n);
        w.sum = 0.0f;
        for (float v : w.values)
            w.sum += v;
        ++m_windows_kept;
    }
    return w;
}

void harmonic_measurer::measure(const float* x, int n, int count, float* amplitudes, float* phases, float f0,
                                float sample_rate)
{
    if (n <= 0)
        return;
    const window& w = window_of(n);
    m_work.resize(static_cast<std::size_t>(sgm_measure_harmonics_direct_work_size(n)));
    sgm_measure_harmonics_direct(x, n, count, amplitudes, phases, f0, sample_rate, w.values.data(), w.sum,
                                 m_work.data());
}

} // namespace qlx
