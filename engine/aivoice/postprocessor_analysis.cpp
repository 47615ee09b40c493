/*
 * Measures the harmonics of one frame per call, subtracts them from the input and queues the rest
 * as the residual that synthesize_frame shapes into aspiration. The measuring window follows the
 * pitch: flux and the pitch change to the neighbouring frames decide how many periods it spans.
 * step() runs analyse_frame just before synthesize_frame, and the two meet in m_harmonic_frames
 * and m_residual; sum_harmonics serves both from one buffer.
 */
#include "engine/aivoice/spectral_postprocessor.h"

#include "engine/signal/spectral_sums.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace qlx {
namespace {

constexpr float decibels_per_neper = 8.685889f;

} // namespace

// The largest mean absolute change, in decibels, between consecutive coefficient vectors held.
float spectral_postprocessor::flux() const
{
    // The floor of 0.1 keeps the measure that analyse_frame divides by from reaching zero when the
    // vectors are equal or fewer than two are held.
    float l = 0.1f;
    const auto& held = m_coefficients;
    for (std::size_t i = 0; i + 1 < held.size(); ++i) {
        const auto& a = held.at(static_cast<std::ptrdiff_t>(i));
        const auto& b = held.at(static_cast<std::ptrdiff_t>(i + 1));
        if (a.empty())
            continue; // a frame without coefficients has no change to measure
        float sum = 0.0f;
        for (std::size_t j = 0; j < a.size(); ++j)
            sum += std::fabs(a[j] - (j < b.size() ? b[j] : 0.0f));
        l = std::max(l, sum / static_cast<float>(a.size()) * decibels_per_neper);
    }
    return l;
}

// f0_norm is in cycles per sample. The two hops returned lie in m_harmonic_sum, so the next call
// overwrites them.
const float* spectral_postprocessor::sum_harmonics(const harmonic_frame& frame, float f0_norm)
{
    const int n = 2 * m_hop;
    m_harmonic_sum.resize(static_cast<std::size_t>(std::max(n, 2)));
    dsp_harmonic_sum_horner(f0_norm, frame.levels.data(), frame.phases.data(), static_cast<int>(frame.levels.size()), 1,
                            n, m_harmonic_sum.data());
    return m_harmonic_sum.data();
}

bool spectral_postprocessor::analyse_frame()
{
    const auto hop = static_cast<std::size_t>(m_hop);
    const auto centre = static_cast<std::ptrdiff_t>(m_delay) * m_hop;
    // Nothing has changed yet, so step() can simply try again once more input has come.
    if (m_f0.empty() || m_input.size() < static_cast<std::size_t>(2 * centre))
        return false;
    m_analysis_harmonics.push_repeated(0.0f, hop);
    const float f = m_f0.front();
    // Read before push_slot, after which at(-1) would be the new slot with its stale contents.
    const float previous_f0 = m_harmonic_frames.empty() ? f : m_harmonic_frames.at(-1).f0;
    // Written in place into the queue's next slot, whose vectors keep their room.
    harmonic_frame& frame = m_harmonic_frames.push_slot();
    frame.levels.clear();
    frame.phases.clear();
    frame.f0 = 0.0f;
    if (f > 0.0f) {
        const float p = previous_f0;
        const float x = m_f0.size() > 1 ? m_f0.at(1) : f;
        // An unvoiced neighbour, stored as zero, counts as no change.
        const float dp = p != 0.0f ? std::fabs(f - p) : 0.0f;
        const float dx = x != 0.0f ? std::fabs(f - x) : 0.0f;
        const double r = std::max(dp, dx) / f;
        // For 200 Hz beside 190 Hz, r is 0.05 and pen about 59.6; at a stability_scale of 1 that
        // gives the shortest half-window, 1.5 periods. With a steady pitch and flux at 0.1 it is
        // about 4.63 periods.
        const double pen = 300.0 * std::pow(decibels_per_neper * std::log(1.0 - r), 2.0);
        const double v = std::max(static_cast<double>(flux()), pen) / m_settings.stability_scale;
        double s = std::max(1.5, 0.1 / v + 2.0 / (0.05 + std::pow(v, 0.3)));
        // Above r = 1 the logarithm is NaN, which std::max drops in favour of flux(), so isfinite
        // alone would not catch it.
        if (r >= 1.0 || !std::isfinite(s))
            s = 1.5;
        const double half = std::round(s / (f / m_rate));
        // The clamp keeps the window inside the 2 * centre samples checked on entry.
        const auto l = static_cast<std::ptrdiff_t>(std::clamp(half, 1.0, static_cast<double>(centre)));
        const int k = static_cast<int>(std::min<double>(
            {std::trunc(0.5 * m_rate / f), static_cast<double>(l), static_cast<double>(m_max_harmonics)}));
        // A pitch above half the rate leaves k at 0: the frame keeps its f0, but synthesize_frame
        // goes by the number of levels and treats it as unvoiced.
        if (k >= 1) {
            std::vector<float>& segment = m_analysis_segment;
            segment.resize(static_cast<std::size_t>(2 * l));
            m_input.copy_out(centre - l, static_cast<std::size_t>(2 * l), segment.data());
            frame.levels.assign(static_cast<std::size_t>(k), 0.0f);
            frame.phases.assign(static_cast<std::size_t>(k), 0.0f);
            m_measurer.measure(segment.data(), static_cast<int>(2 * l), k, frame.levels.data(), frame.phases.data(), f,
                               m_rate);
            const float* h = sum_harmonics(frame, f / m_rate);
            m_analysis_harmonics.for_each_run(0, 2 * hop, [&](float* out, std::size_t done, std::size_t run) {
                for (std::size_t j = 0; j < run; ++j)
                    out[j] += h[done + j] * m_w2[done + j];
            });
        }
        frame.f0 = f;
    }
    m_coefficients.keep_newest(3);
    // The input a hop on from the centre, less the harmonics measured there, joins the residual.
    const auto from = static_cast<std::ptrdiff_t>(m_delay - 1) * m_hop;
    m_input.for_each_run(from, hop, [&](float* run, std::size_t, std::size_t count) { m_residual.push_n(run, count); });
    m_input.pop_n(hop);
    // This hop is complete, since the next frame's harmonics start one hop later. The two rings
    // wrap at different places, hence the nested runs; negative positions address the hop just
    // pushed.
    m_analysis_harmonics.for_each_run(0, hop, [&](float* harmonics, std::size_t done, std::size_t run) {
        m_residual.for_each_run(-static_cast<std::ptrdiff_t>(hop - done), run,
                                [&](float* residual, std::size_t done_here, std::size_t count) {
                                    for (std::size_t j = 0; j < count; ++j)
                                        residual[j] -= harmonics[done_here + j];
                                });
    });
    m_analysis_harmonics.pop_n(hop);
    m_f0.pop();
    return true;
}

} // namespace qlx
