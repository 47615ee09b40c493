/*
 * Adds up one cosine per configured ratio for each record and overlap-adds the two-hop blocks. The
 * ratios are fixed at construction; amplitudes, offsets and phases come with each proc() call.
 * Output lags by one record, so the first emits nothing and the final call adds the tail, after
 * which reset() is needed.
 */
#include "engine/vocoder/intern/subgen.h"

#include "engine/vocoder/intern/check.h"

#include <algorithm>
#include <cmath>

namespace nhv {
namespace {
constexpr const char* subgen_file = "intern/subgen.cpp";
}

subgen::subgen(const hnni::comp_vector* subharmonics, std::shared_ptr<float_pool> frmbuf_pool, int hop, float gain,
               float period)
    : m_frmbuf_pool(std::move(frmbuf_pool)), m_ola(hop, gain), m_hop(hop), m_period(period)
{
    require(m_frmbuf_pool != nullptr, subgen_file, 22, "subgen", "m_frmbuf_pool");
    m_synth.assign(static_cast<std::size_t>(2 * hop), 0.0f);
    // Without ratios the blocks added are silent, yet proc() still emits the same number of them.
    if (subharmonics != nullptr && subharmonics->m_vector != nullptr) {
        const hnni::vector& ratios = *subharmonics->m_vector;
        for (int j = 0; j < ratios.size(); ++j)
            m_ratios.push_back(ratios.get(j));
    }
    reset();
}

void subgen::reset()
{
    m_first = true;
    m_final = false;
    m_ola.clear();
}

void subgen::proc(frmbuf_sequence& out, const source_param_sequence& in, const std::vector<float>& phases,
                  const std::vector<std::vector<float>>& parameters)
{
    require(!m_final, subgen_file, 58, "proc", "!m_final");
    if (in.is_final)
        m_final = true;
    out.data.clear();
    out.data.reserve(in.data.size() + 1);
    out.is_final = m_final;
    const auto hop = static_cast<std::ptrdiff_t>(m_hop);
    const std::size_t m = m_ratios.size();
    for (std::size_t i = 0; i < in.data.size(); ++i) {
        m_ola.advance();
        std::fill(m_synth.begin(), m_synth.end(), 0.0f);
        const float f0 = in.data[i].f0;
        const std::vector<float>& p = parameters[i];
        require(p.size() >= 2 * m, subgen_file, 70, "proc", "parameters[i].size() >= 2 * ratios.size()");
        for (std::size_t j = 0; j < m; ++j) {
            const float r = m_ratios[j];
            const float amplitude = std::exp(p[j]);
            const float offset = p[m + j];
            // Cycles per sample: r = 0.5, f0 = 100, m_period = 0.01 and m_hop = 240 give 0.5 /
            // 240, half a cycle per hop.
            const float step = r * f0 * (m_period / static_cast<float>(m_hop));
            const float start = r * phases[i];
            // n = 0 is the middle of the block, where the phase is r * phases[i] cycles plus the
            // offset; the first half needs a signed n.
            for (std::ptrdiff_t n = -hop; n < hop; ++n)
                m_synth[static_cast<std::size_t>(n + hop)] +=
                    amplitude * std::cos(2.0f * static_cast<float>(M_PI) * (step * static_cast<float>(n) + start) + offset);
        }
        m_ola.add(m_synth);
        if (!m_first)
            m_ola.emit(out, *m_frmbuf_pool);
        m_first = false;
    }
    if (m_final)
        m_ola.emit(out, *m_frmbuf_pool, true);
}

} // namespace nhv
