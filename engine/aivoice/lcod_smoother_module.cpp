/*
 * Turns a stream of frames into a delayed, smoothed one. push_frame and finish feed copies into
 * m_window, repeating the first and last frame to fill half a window, and slide calls smooth for
 * each full window, then drops its oldest frame. smooth works on a copy of the centre frame and
 * leaves its result in m_reference for the next call, so frames must come in order. Results wait
 * in m_output until take_frames moves them out.
 */
#include "engine/aivoice/lcod_smoother_module.h"

#include "engine/aivoice/clamped_index.h"

#include <algorithm>
#include <cmath>

namespace qlx {
namespace {

// Windows longer than this come only from damaged voices.
constexpr int longest_window = 1001;

// Coefficients start at value 3, so a first_size of 60 with 50 values held gives 47, and a frame
// of fewer than three values gives 0.
int coefficients_of(const encoding_frame& frame)
{
    return std::clamp(frame.first_size, 0, std::max(static_cast<int>(frame.values.size()) - 3, 0));
}

} // namespace

lcod_smoother_module::lcod_smoother_module(const settings& s)
    : m_settings(s),
      m_window_length(std::clamp(s.window_length, 1, longest_window))
{
}

lcod_smoother_module::~lcod_smoother_module() = default;

void lcod_smoother_module::reset()
{
    // m_reference may stay, as the next push finds the window empty and replaces it.
    m_window.clear();
    m_output.clear();
}

void lcod_smoother_module::push_frame(const encoding_frame& frame, bool final)
{
    // With a length of 5 the half is 2: three frames, once ended, make 2 + 3 + 2 = 7 entries and 7
    // - 5 + 1 = 3 results.
    const int half = m_window_length / 2;
    if (m_window.empty()) {
        for (int i = 0; i < half; ++i)
            m_window.push_back(std::unique_ptr<encoding_frame>(frame.clone()));
        m_reference = frame.values;
    }
    m_window.push_back(std::unique_ptr<encoding_frame>(frame.clone()));
    if (final)
        for (int i = 0; i < half; ++i)
            m_window.push_back(std::unique_ptr<encoding_frame>(frame.clone()));
    slide();
}

void lcod_smoother_module::finish()
{
    if (m_window.empty())
        return;
    const int half = m_window_length / 2;
    const encoding_frame last = *m_window.back();
    for (int i = 0; i < half; ++i)
        m_window.push_back(std::unique_ptr<encoding_frame>(last.clone()));
    slide();
    m_window.clear();
}

void lcod_smoother_module::slide()
{
    while (m_window.size() >= static_cast<std::size_t>(m_window_length)) {
        m_output.push_back(smooth());
        m_window.pop_front();
    }
}

std::unique_ptr<encoding_frame> lcod_smoother_module::smooth()
{
    const int n = m_window_length;
    auto out = std::unique_ptr<encoding_frame>(m_window[static_cast<std::size_t>(n / 2)]->clone());
    const int o = coefficients_of(*out);
    float peak = -10.0f;
    int voiced = 0;
    for (int w = 0; w < n; ++w) {
        const encoding_frame& f = *m_window[static_cast<std::size_t>(w)];
        const int c = coefficients_of(f);
        for (int i = 0; i < c; ++i)
            peak = std::max(peak, f.values[static_cast<std::size_t>(3 + i)]);
        voiced += f.is_voiced() ? 1 : 0;
    }
    const float r = static_cast<float>(voiced) / static_cast<float>(n);
    const float c = peak - m_settings.soft_limit_threshold;
    // Ramps from 0 to 1 as the peak rises from the threshold to 2 above it; 1 above gives 0.5, a
    // width midway between low and high.
    const float t = c >= 2.0f ? 1.0f : (c / 2.0f > 0.0f && c / 2.0f < 1.0f ? c / 2.0f : 0.0f);
    const float width = m_settings.soft_limit_low + t * (m_settings.soft_limit_high - m_settings.soft_limit_low);
    auto& v = out->values;
    // A width that is not positive sets no limit.
    if (width > 0.0f)
        for (int i = 3; i < o + 3 && static_cast<std::size_t>(i) < m_reference.size(); ++i) {
            const float m = m_reference[static_cast<std::size_t>(i)];
            // tanh passes small moves almost unchanged and keeps large ones within width: at width
            // 0.5 a move of 2 becomes about 0.4997.
            v[static_cast<std::size_t>(i)] =
                m + width * std::tanh((v[static_cast<std::size_t>(i)] - m) * (1.0f / width));
        }
    // An even split, such as 2 of 4, counts as unvoiced.
    v[0] = r > 0.5f ? 1.0f : 0.0f;
    // Kept before the envelope is added, so its offsets do not enter the next frame's limit.
    m_reference = v;
    const auto& envelope = m_settings.unvoiced_envelope;
    const std::size_t pairs = envelope.size() / 2;
    if (pairs > 0 && r < 0.99f && o > 0) {
        const float q = (1.0f / static_cast<float>(o)) * static_cast<float>(o);
        for (std::size_t p = 0; p < pairs; ++p) {
            const float x = envelope[2 * p];
            const float y = envelope[2 * p + 1] * (1.0f - r);
            const bool next = p + 1 < pairs;
            const auto bound = [&](float position) { return clamped_index(static_cast<double>(position) * q, 0, o); };
            const int a = bound(x);
            const int b = next ? bound(envelope[2 * (p + 1)]) : o;
            const float end = next ? envelope[2 * (p + 1) + 1] * (1.0f - r) : y;
            // Two positions on the same coefficient give an empty loop, so b - a is never 0 in the
            // division.
            for (int j = a; j < b; ++j)
                v[static_cast<std::size_t>(3 + j)] +=
                    y + static_cast<float>(j - a) * (end - y) / static_cast<float>(b - a);
        }
    }
    return out;
}

void lcod_smoother_module::take_frames(std::vector<std::unique_ptr<vocoder_frame>>& frames)
{
    frames.clear();
    for (auto& f : m_output)
        frames.push_back(std::move(f));
    m_output.clear();
}

} // namespace qlx
