#include "engine/aivoice/spectral_postprocessor.h"

#include "engine/aivoice/aspiration_shaper.h"
#include "engine/aivoice/harmonic_reshaper.h"
#include "engine/synth/frame_transforms.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace qlx {
namespace {

constexpr double two_pi = 2.0 * M_PI;

double wrap_to_pi(double x)
{
    return x - two_pi * std::round(x / two_pi);
}

// The first and last 16 samples of an aspiration frame fade in and out.
double ramp(int i, int length)
{
    if (i > length - 16)
        return (length - i) / 16.0;
    if (i < 16)
        return i / 16.0;
    return 1.0;
}

} // namespace

bool spectral_postprocessor::synthesize_frame()
{
    const auto hop = static_cast<std::ptrdiff_t>(m_hop);
    if (m_residual.size() < static_cast<std::size_t>(2 * m_delay * hop) || m_harmonic_frames.empty()
        || m_glottal_shapes.empty() || m_controls.empty())
        return false;
    // Used in place and popped at the end: nothing else touches that queue meanwhile.
    harmonic_frame& frame = m_harmonic_frames.front();
    const auto k = static_cast<int>(frame.levels.size());

    const std::ptrdiff_t length = 4 * hop;
    const std::ptrdiff_t o = (m_n - length) / 2;
    std::fill(m_segment.begin(), m_segment.end(), 0.0f);
    for (std::ptrdiff_t i = 0; i < length; ++i)
        m_segment[static_cast<std::size_t>(o + i)] =
            m_w4[static_cast<std::size_t>(i)] * m_residual.at((m_delay - 2) * hop + i);
    m_voicing_tracker = k > 0 ? 0.9f * m_voicing_tracker + 0.1f : 0.5f * m_voicing_tracker;
    const float f0_bins = k > 0 ? frame.f0 * static_cast<float>(m_n) / m_rate : 0.0f;
    shape_aspiration_spectrum(m_segment.data(), m_re.data(), m_im.data(), m_logmag.data(), m_workspace.data(), m_n,
                              f0_bins, m_settings.peak_margin, m_settings.peak_half_width, m_settings.aspiration_eq,
                              m_voicing_tracker, 0.5f * m_rate, m_aspiration_scratch);
    m_harmonic_out.push_repeated(0.0f, static_cast<std::size_t>(hop));
    m_aspiration_out.push_repeated(0.0f, static_cast<std::size_t>(hop));
    for (std::ptrdiff_t i = 0; i < hop; ++i)
        m_residual.pop();

    const float rd = m_glottal_shapes.front();
    m_glottal_shapes.pop();
    const control_point point = m_controls.front();
    m_controls.pop();
    const double target_f0 = point.params[0];
    const double harmonic_gain = point.params[2];
    const double aspiration_gain = point.params[3];

    for (std::ptrdiff_t i = 0; i < length; ++i) {
        const double value = m_re[static_cast<std::size_t>(o + i)] / m_window_sum * aspiration_gain
            * ramp(static_cast<int>(i), static_cast<int>(length));
        float& out = m_aspiration_out.at(i);
        out = static_cast<float>(out + value);
    }

    if (k > 0 && target_f0 > 0.0) {
        if (m_previous_voiced) {
            const double d = wrap_to_pi(static_cast<double>(frame.phases[0]) - m_last_phase);
            const double e = static_cast<double>(hop) * (frame.f0 / m_rate) * two_pi;
            const double cycles = std::round((d - e) / two_pi);
            m_phase_accumulator =
                static_cast<float>(wrap_to_pi(m_phase_accumulator + (d - two_pi * cycles) / frame.f0 * target_f0));
        } else {
            m_phase_accumulator = frame.phases[0];
        }
        m_last_phase = frame.phases[0];
        const double shift = wrap_to_pi(static_cast<double>(m_phase_accumulator) - frame.phases[0]);
        for (int j = 0; j < k; ++j)
            frame.phases[static_cast<std::size_t>(j)] =
                static_cast<float>(frame.phases[static_cast<std::size_t>(j)] + (j + 1) * shift);
        const float rd_target = bend_parameter(rd, point.params[1]);
        reshape_harmonic_levels(frame.levels.data(), k, frame.f0, rd, static_cast<float>(target_f0), rd_target,
                                static_cast<float>(point.params[4]), m_rate, m_settings.harmonic_eq, m_reshape);
        const float* h = sum_harmonics(frame, static_cast<float>(target_f0 / m_rate));
        for (std::ptrdiff_t i = 0; i < 2 * hop; ++i) {
            float& out = m_harmonic_out.at(2 * hop + i);
            out += static_cast<float>(static_cast<double>(h[i]) * m_w2[static_cast<std::size_t>(i)] * harmonic_gain);
        }
    }
    for (std::ptrdiff_t i = 0; i < hop; ++i) {
        m_stream_a.push(m_harmonic_out.front());
        m_stream_b.push(m_aspiration_out.front());
        m_harmonic_out.pop();
        m_aspiration_out.pop();
    }
    m_previous_voiced = k > 0;
    m_harmonic_frames.pop();
    return true;
}

} // namespace qlx
