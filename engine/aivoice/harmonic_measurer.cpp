/*
 * Caches one window per segment length, indexed directly by that length, and passes it with its
 * sum to the harmonic measurement. Windows lie end to end in one store and are found by offset.
 */
#include "engine/aivoice/harmonic_measurer.h"

#include "engine/signal/filters.h"
#include "engine/signal/harmonics.h"

namespace qlx {
namespace {

// Segment lengths follow the pitch, so a voice meets a few hundred, of a few hundred samples
// each; the store holds about that many (2 MB) before it starts again.
constexpr std::size_t store_size = std::size_t {1} << 19;
// Reserved up front so that the table does not reallocate for segments of up to 4095 samples.
constexpr std::size_t lengths_expected = 4096;

} // namespace

const harmonic_measurer::window& harmonic_measurer::window_of(int n)
{
    const auto index = static_cast<std::size_t>(n);
    if (m_store.empty()) {
        m_store.resize(store_size);
        m_windows.reserve(lengths_expected);
    }
    if (index >= m_windows.size())
        m_windows.resize(index + 1);
    window& w = m_windows[index];
    if (w.length == 0) {
        // When the next window does not fit, all are forgotten and filling restarts at offset 0.
        // For instance, 873 windows of 600 samples fit. The reference w survives, as entries are
        // overwritten in place.
        if (m_stored + index > m_store.size()) {
            for (auto& kept : m_windows)
                kept = window {};
            m_stored = 0;
            // A single window longer than the whole store makes it grow.
            if (index > m_store.size())
                m_store.resize(index);
        }
        float* values = m_store.data() + m_stored;
        dsp_window_into("blackman", n, 3, values);
        w.offset = m_stored;
        w.length = n;
        w.sum = 0.0f;
        for (int i = 0; i < n; ++i)
            w.sum += values[i];
        m_stored += index;
    }
    return w;
}

void harmonic_measurer::measure(const float* x, int n, int count, float* amplitudes, float* phases, float f0,
                                float sample_rate)
{
    if (n <= 0)
        return;
    // The reference holds only until the next window_of call, which may resize the table.
    const window& w = window_of(n);
    m_work.resize(static_cast<std::size_t>(sgm_measure_harmonics_direct_work_size(n)));
    sgm_measure_harmonics_direct(x, n, count, amplitudes, phases, f0, sample_rate, m_store.data() + w.offset, w.sum,
                                 m_work.data());
}

} // namespace qlx
