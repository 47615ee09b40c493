#include "engine/aivoice/spectral_postprocessor.h"

#include <cmath>
#include <stdexcept>

namespace qlx {
namespace {

// Hops and rates beyond these come only from damaged voices; they would ask for huge buffers.
constexpr int largest_hop = 1 << 16;
constexpr double highest_rate = 1e6;

int nearest(double x)
{
    return static_cast<int>(std::round(x)); // halves away from zero
}

int power_of_two_at_least(int x)
{
    int n = 1;
    while (n < x)
        n *= 2;
    return n;
}

std::size_t synthesis_capacity(int hop, int delay)
{
    return static_cast<std::size_t>(2 * hop * (delay + 1));
}

int checked_delay(int hop, double rate)
{
    if (hop < 1 || hop > largest_hop || !std::isfinite(rate) || rate <= 0.0 || rate > highest_rate)
        throw std::invalid_argument("The voice's vocoder rate or frame period is not usable.");
    const int delay = nearest(rate * 0.04 / hop);
    // The re-synthesis reads the residual (delay - 2) hops after its oldest sample.
    if (delay < 2)
        throw std::invalid_argument("The voice's frame period is too long for its post-processing.");
    return delay;
}

std::vector<float> hann(int length)
{
    std::vector<float> w(static_cast<std::size_t>(length), 0.0f);
    for (int i = 1; i < length; ++i)
        w[static_cast<std::size_t>(i)] = static_cast<float>(0.5 * (1.0 - std::cos(2.0 * M_PI * i / (length - 1))));
    return w;
}

} // namespace

spectral_postprocessor::spectral_postprocessor(const settings& s, int hop, double rate)
    : m_settings(s),
      m_hop(hop),
      m_rate(static_cast<float>(rate)),
      m_delay(checked_delay(hop, rate)),
      m_n(power_of_two_at_least(4 * hop)),
      m_input(synthesis_capacity(hop, m_delay) + 4096),
      m_f0(128),
      m_coefficients(128),
      m_analysis_harmonics(synthesis_capacity(hop, m_delay)),
      m_residual(synthesis_capacity(hop, m_delay)),
      m_harmonic_frames(128),
      m_glottal_shapes(128),
      m_controls(128),
      m_harmonic_out(synthesis_capacity(hop, m_delay)),
      m_aspiration_out(synthesis_capacity(hop, m_delay)),
      m_segment(static_cast<std::size_t>(m_n), 0.0f),
      m_re(static_cast<std::size_t>(m_n), 0.0f),
      m_im(static_cast<std::size_t>(m_n), 0.0f),
      m_logmag(static_cast<std::size_t>(m_n), 0.0f),
      m_workspace(static_cast<std::size_t>(2 * m_n), 0.0f),
      m_w4(hann(4 * hop)),
      m_stream_a(static_cast<std::size_t>(rate)),
      m_stream_b(static_cast<std::size_t>(rate)),
      m_w2(hann(2 * hop)),
      m_fade(aspiration_fade(4 * hop))
{
    const auto h = static_cast<std::size_t>(hop);
    m_window_sum = hop == 1 ? m_w4[0] + m_w4[1] + m_w4[2] + m_w4[3] : m_w4[0] + m_w4[h] + m_w4[2 * h] + m_w4[3 * h];
    m_input.push_repeated(0.0f, static_cast<std::size_t>(m_delay) * h);
    m_analysis_harmonics.push_repeated(0.0f, h);
    m_residual.push_repeated(0.0f, static_cast<std::size_t>(m_delay) * h);
    // The comb filling looks at most one window per bin, each at most a transform long, so its
    // buffers never grow past this while the pitch moves.
    for (auto* buffer : {&m_aspiration_scratch.variance, &m_aspiration_scratch.mean, &m_aspiration_scratch.weight,
                         &m_aspiration_scratch.pattern})
        buffer->reserve(static_cast<std::size_t>(m_n) + 1);
    m_harmonic_out.push_repeated(0.0f, 4 * h);
    m_aspiration_out.push_repeated(0.0f, 4 * h);
}

void spectral_postprocessor::push_samples(const std::vector<float>& samples)
{
    for (float x : samples) {
        // Room is made by the analysis as it goes, so a long block never overruns the ring.
        if (m_input.size() == m_input.capacity())
            while (step()) {}
        m_input.push(x);
    }
    m_pushed += static_cast<std::int64_t>(samples.size());
    while (step()) {}
}

void spectral_postprocessor::push_frame(const encoding_frame& frame, const control_point& point)
{
    const int n = std::clamp(frame.first_size, 0, std::max(static_cast<int>(frame.values.size()) - 3, 0));
    m_f0.push(frame.is_voiced() ? frame.values[1] : 0.0f);
    m_glottal_shapes.push(frame.values[2]);
    m_controls.push(point);
    m_coefficients.push_slot().assign(frame.values.begin() + 3, frame.values.begin() + 3 + n);
    m_last_values.assign(frame.values.begin(), frame.values.end());
    m_last_first_size = frame.first_size;
    m_last_point = point;
    while (step()) {}
}

bool spectral_postprocessor::step()
{
    const bool analysed = analyse_frame();
    const bool synthesised = synthesize_frame();
    return analysed || synthesised;
}

void spectral_postprocessor::take_output(std::vector<float>& a, std::vector<float>& b)
{
    a.clear();
    b.clear();
    // Everything but the newest three hops goes out, each stream read three hops on from its
    // oldest sample.
    const auto held = static_cast<std::size_t>(3 * m_hop);
    if (m_stream_a.size() <= held)
        return;
    const std::size_t count = m_stream_a.size() - held;
    a.resize(count);
    b.resize(count);
    m_stream_a.copy_out(static_cast<std::ptrdiff_t>(held), count, a.data());
    m_stream_b.copy_out(static_cast<std::ptrdiff_t>(held), count, b.data());
    m_stream_a.pop_n(count);
    m_stream_b.pop_n(count);
    m_delivered += static_cast<std::int64_t>(count);
}

void spectral_postprocessor::finish(std::vector<float>& a, std::vector<float>& b)
{
    a.clear();
    b.clear();
    const std::int64_t owed = m_pushed - m_delivered;
    if (owed <= 0)
        return;
    // Unvoiced frames of silence after the end, each with its hop of zeros: the analysis and the
    // re-synthesis run on until everything pushed has its counterpart.
    const auto silent = std::make_unique<encoding_frame>();
    silent->first_size = m_last_first_size;
    silent->values = m_last_values;
    silent->values.resize(std::max<std::size_t>(silent->values.size(), 3), 0.0f);
    silent->values[0] = 0.0f;
    const std::vector<float> zeros(static_cast<std::size_t>(m_hop), 0.0f);
    std::vector<float> more_a;
    std::vector<float> more_b;
    for (int guard = 0; static_cast<std::int64_t>(a.size()) < owed && guard < 4 * m_delay + 16; ++guard) {
        push_frame(*silent, m_last_point);
        const std::int64_t pushed = m_pushed;
        push_samples(zeros);
        m_pushed = pushed;
        take_output(more_a, more_b);
        a.insert(a.end(), more_a.begin(), more_a.end());
        b.insert(b.end(), more_b.begin(), more_b.end());
    }
    const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(owed, 0));
    a.resize(std::min(a.size(), keep));
    b.resize(a.size());
}

} // namespace qlx
