/*
 * Synthesises a harmonic signal by advancing a running phase with each record's f0 and rendering
 * voiced records as blocks two hops long. proc() moves the phase on, shifts the overlap-add
 * buffer, lets add_voiced_segment() add its block and then emits one hop. Output lags by one
 * record: the first record emits nothing and the final call adds the tail. After a final call
 * reset() is required before proc() accepts more input.
 */
#include "engine/vocoder/intern/srcgen.h"

#include "engine/signal/precise_math.h"
#include "engine/signal/spectral_sums.h"
#include "engine/vocoder/intern/check.h"
#include "engine/vocoder/intern/lf_pulse_spectrum.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace nhv {
namespace {
constexpr const char* srcgen_file = "intern/srcgen.cpp";
}

srcgen::srcgen(std::shared_ptr<float_pool> frmbuf_pool, int mode, int hop, float gain, float period)
    : m_frmbuf_pool(std::move(frmbuf_pool)), m_ola(hop, gain), m_mode(mode), m_hop(hop), m_period(period)
{
    require(m_frmbuf_pool != nullptr, srcgen_file, 26, "srcgen", "m_frmbuf_pool");
    const auto two_hop = static_cast<std::size_t>(2 * hop);
    m_synth.assign(two_hop, 0.0f);
    // One entry more than the largest harmonic count, because harmonic k sits at index k and index
    // 0, the constant term, stays zero.
    m_re.assign(two_hop + 1, 0.0f);
    m_im.assign(two_hop + 1, 0.0f);
    m_magnitudes.assign(two_hop, 0.0f);
    m_phases.assign(two_hop, 0.0f);
    if (mode == 0) {
        m_reference_freqs.resize(two_hop);
        for (std::size_t i = 0; i < two_hop; ++i)
            m_reference_freqs[i] = 100.0f * static_cast<float>(i + 1);
        m_pulse_magnitudes.assign(two_hop, 0.0f);
        m_pulse_phases.assign(two_hop, 0.0f);
        m_sines.assign(two_hop, 0.0f);
        m_cosines.assign(two_hop, 0.0f);
    }
    m_chirp_work.assign(static_cast<std::size_t>(dsp_chirp_z_work_size(2 * hop)), 0.0f);
    reset();
}

// The cached pulse spectrum survives, as it depends on Rd and not on the stream.
void srcgen::reset()
{
    m_phase = 0.0;
    m_first = true;
    m_final = false;
    m_ola.clear();
}

void srcgen::add_voiced_segment(const source_param& record, float fs)
{
    const float f0 = record.f0;
    // f0 = 0 (or below, or NaN) has no period: the frame is silent like an unvoiced one.
    if (!(f0 > 0.0f))
        return;
    const double harmonics = 0.5 * fs / f0;
    const int two_hop = 2 * m_hop;
    // Harmonics stop at half the sample rate: fs = 24000 and f0 = 100 give 120. The comparison is
    // made in double before the cast, since a tiny f0 gives a quotient too large for int.
    const int k_count = harmonics >= two_hop ? two_hop : static_cast<int>(harmonics);
    if (k_count < 1)
        return;
    if (m_mode == 0) {
        // At the fixed reference frequencies the pulse spectrum depends on Rd alone, so it is
        // kept while Rd repeats and grown only when more harmonics are asked for.
        if (record.rd != m_pulse_rd || k_count > m_pulse_count) {
            lf_pulse_spectrum(m_pulse_magnitudes.data(), m_pulse_phases.data(), m_reference_freqs.data(), k_count,
                              record.rd, 100.0f);
            m_pulse_rd = record.rd;
            m_pulse_count = k_count;
        }
        // Dividing by the harmonic count keeps the factor nearly constant over pitch: fs = 24000,
        // f0 = 100 and 120 harmonics give 2400 / 12000 = 0.2.
        const float scale = 0.1f * fs / (f0 * static_cast<float>(k_count));
        for (std::size_t k = 0; k < static_cast<std::size_t>(k_count); ++k) {
            m_magnitudes[k] = m_pulse_magnitudes[k] * scale;
            m_phases[k] = m_pulse_phases[k];
        }
    } else if (m_mode == 1) {
        std::fill(m_magnitudes.begin(), m_magnitudes.begin() + k_count, 1.0f / static_cast<float>(k_count));
        std::fill(m_phases.begin(), m_phases.begin() + k_count, 0.0f);
    } else {
        fail_check(srcgen_file, 104, "proc", "false", "not implemented");
    }
    // A frame with fewer harmonics than the one before would otherwise keep the old ones above
    // k_count.
    std::fill(m_re.begin(), m_re.end(), 0.0f);
    std::fill(m_im.begin(), m_im.end(), 0.0f);
    // The running phase belongs to the middle of the block, so the start lies one hop, f0 *
    // m_period cycles, earlier. Taking off m_phases[0] cancels the phase added to harmonic 1
    // below, which locks the fundamental to the running phase. Whole cycles can be dropped because
    // k is an integer; fmod does so in double before the value is narrowed.
    const auto frac = static_cast<float>(std::fmod(m_phase, 1.0));
    const float theta0 = 2.0f * static_cast<float>(M_PI) * (frac - f0 * m_period) - m_phases[0];
    if (m_mode == 1) {
        // Without spectral phases θ_k = k·θ0: one rotation per harmonic instead of a sine and cosine.
        const std::complex<double> step(std::cos(static_cast<double>(theta0)), std::sin(static_cast<double>(theta0)));
        std::complex<double> turn = step;
        for (int k = 1; k <= k_count; ++k, turn *= step) {
            const float a = m_magnitudes[static_cast<std::size_t>(k - 1)];
            m_re[static_cast<std::size_t>(k)] = a * static_cast<float>(turn.real());
            m_im[static_cast<std::size_t>(k)] = a * static_cast<float>(turn.imag());
        }
    } else {
        // The angles pass through m_synth, which the transform fills after.
        const auto count = static_cast<std::size_t>(k_count);
        float* angles = m_synth.data();
        for (std::size_t k = 1; k <= count; ++k)
            angles[k - 1] = static_cast<float>(k) * theta0 + m_phases[k - 1];
        dsp_sincos_floats(angles, m_sines.data(), m_cosines.data(), k_count);
        for (std::size_t k = 1; k <= count; ++k) {
            const float a = m_magnitudes[k - 1];
            m_re[k] = a * m_cosines[k - 1];
            m_im[k] = a * m_sines[k - 1];
        }
    }
    // Re of sum_k (re_k + i im_k) e^(i k w0 n) is the harmonic sum.
    const float step = -2.0f * static_cast<float>(M_PI) * f0 / fs;
    dsp_chirp_z_work(m_re.data(), m_im.data(), m_synth.data(), nullptr, two_hop, step, m_chirp_work.data());
    m_ola.add(m_synth);
}

void srcgen::proc(frmbuf_sequence& out, const source_param_sequence& in, std::vector<double>* phases)
{
    require(!m_final, srcgen_file, 68, "proc", "!m_final");
    if (in.is_final)
        m_final = true;
    const float fs = static_cast<float>(m_hop) / m_period;
    out.data.clear();
    out.data.reserve(in.data.size() + 1);
    out.is_final = m_final;
    for (const auto& record : in.data) {
        // A non-finite f0 would stay in the running phase and silence every later frame.
        if (std::isfinite(record.f0))
            m_phase += static_cast<double>(record.f0 * m_period);
        m_ola.advance();
        if (record.voiced)
            add_voiced_segment(record, fs);
        if (!m_first)
            m_ola.emit(out, *m_frmbuf_pool);
        // The phase is not wrapped to one cycle: a reader that scales it by a fractional ratio
        // needs the whole cycles too.
        if (phases != nullptr)
            phases->push_back(m_phase);
        m_first = false;
    }
    // Calls with 3 and then 2 final records give 2 and 3 blocks.
    if (m_final)
        m_ola.emit(out, *m_frmbuf_pool, true);
}

} // namespace nhv
