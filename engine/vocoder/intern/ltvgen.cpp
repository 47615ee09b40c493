/*
 * Turns each frame of features into a pooled buffer holding one packed spectrum. A proc call
 * starts with the shared step that checks and sets the end-of-stream flag and empties the output,
 * then runs the filter network where there is one, and converts the resulting frames one by one.
 * Cepstra share one conversion through the FFT, while log magnitudes and phases are turned into
 * bins directly. The flag outlasts the call, so a finished stream needs reset before the next
 * proc.
 */
#include "engine/vocoder/intern/ltvgen.h"

#include "engine/signal/precise_math.h"
#include "engine/signal/real_fft.h"
#include "engine/vocoder/intern/check.h"

#include <algorithm>
#include <cmath>

namespace nhv {
namespace {

// The shared start of proc: the final flag and an emptied output.
void begin_proc(bool& final, frmbuf_sequence& out, const hnni::sequence& in, const char* file, int line)
{
    // The flag must still be clear here, so a run marked final is the last one accepted until
    // reset.
    require(!final, file, line, "proc", "!m_final");
    if (in.final)
        final = true;
    out.data.clear();
    out.is_final = final;
}

} // namespace

void cepstrum_to_response(const hnni::vector& cepstrum, std::vector<float>& b, int n, std::vector<float>& scratch,
                          const char* file, int order_line, int parity_line)
{
    const int order = cepstrum.size();
    // This bound keeps the two halves written below apart: even at order == n the first ends at n
    // / 2 and the wrapped one starts at n / 2 + 1.
    require(order <= n, file, order_line, "proc", "order <= len_filt");
    require(order % 2 == 0, file, parity_line, "proc", "order % 2 == 0");
    const int h = order / 2;
    std::fill(b.begin(), b.end(), 0.0f);
    // An empty cepstrum leaves b all zero, which comes out as a flat response of gain one and
    // phase zero.
    if (order > 0) {
        for (int q = 0; q <= h && q < order; ++q)
            b[static_cast<std::size_t>(q)] = 10.0f * cepstrum.get(q) / static_cast<float>(q + 1);
        // Negative quefrencies wrap to the end of b, with the divisor again one more than the
        // distance from zero: for order 8, elements 5, 6 and 7 land at n - 3, n - 2 and n - 1 with
        // divisors 4, 3 and 2.
        for (int j = 0; j <= h - 2; ++j)
            b[static_cast<std::size_t>(n - (h - 1) + j)] = 10.0f * cepstrum.get(h + 1 + j) / static_cast<float>(h - j);
    }
    split_radix_rfft(n, 1, b.data());
    // The first two slots hold the DC and Nyquist bins, which are real, so a plain exponential is
    // enough.
    b[0] = std::exp(b[0]);
    b[1] = std::exp(b[1]);
    // Magnitudes, sines and cosines all at once, which the signal library does in wide lanes.
    const std::size_t bins = static_cast<std::size_t>(std::max(n / 2 - 1, 0));
    // One block serves as four arrays, 4 × 511 floats for n = 1024. The pointers are taken after
    // the resize because it may move the storage.
    scratch.resize(4 * bins);
    float* magnitudes = scratch.data();
    float* phases = magnitudes + bins;
    float* sines = phases + bins;
    float* cosines = sines + bins;
    for (std::size_t k = 0; k < bins; ++k) {
        magnitudes[k] = b[2 * k + 2];
        phases[k] = b[2 * k + 3];
    }
    dsp_exp_floats(magnitudes, magnitudes, static_cast<int>(bins));
    dsp_sincos_floats(phases, sines, cosines, static_cast<int>(bins));
    for (std::size_t k = 0; k < bins; ++k) {
        b[2 * k + 2] = magnitudes[k] * cosines[k];
        b[2 * k + 3] = magnitudes[k] * sines[k];
    }
}

ltvgen_simple::ltvgen_simple(std::shared_ptr<float_pool> ltvbuf_pool, int fft_size)
    : m_pool(std::move(ltvbuf_pool)), m_fft_size(fft_size)
{
    reset();
}

void ltvgen_simple::reset()
{
    m_final = false;
}

void ltvgen_simple::proc(frmbuf_sequence& out, const hnni::sequence& in)
{
    begin_proc(m_final, out, in, "intern/ltvgen_simple.cpp", 29);
    for (const auto& v : in.frames) {
        auto b = m_pool->acquire();
        cepstrum_to_response(*v, *b, m_fft_size, m_scratch, "intern/ltvgen_simple.cpp", 45, 46);
        out.data.push_back(std::move(b));
    }
}

ltvgen_network::ltvgen_network(std::shared_ptr<float_pool> ltvbuf_pool, hnni::module* filter_net, int fft_size,
                               const char* source_file, int line, const char* constructor)
    : m_pool(std::move(ltvbuf_pool)), m_net(filter_net), m_fft_size(fft_size), m_source_file(source_file)
{
    // Must come before reset, which already calls into the network.
    require(m_net != nullptr, source_file, line, constructor, "filter_net");
    reset();
}

void ltvgen_network::reset()
{
    m_final = false;
    m_net->reset();
}

void ltvgen_network::run_network(frmbuf_sequence& out, const hnni::sequence& in, int line)
{
    // The output's final mark follows the input run, not the one the network produces.
    begin_proc(m_final, out, in, m_source_file, line);
    m_net->forward(&m_net_out, in);
}

ltvgen_homo::ltvgen_homo(std::shared_ptr<float_pool> ltvbuf_pool, hnni::module* filter_net, int fft_size)
    : ltvgen_network(std::move(ltvbuf_pool), filter_net, fft_size, "intern/ltvgen_homo.cpp", 20, "ltvgen_homo")
{
}

void ltvgen_homo::proc(frmbuf_sequence& out, const hnni::sequence& in)
{
    run_network(out, in, 34);
    for (const auto& v : m_net_out.frames) {
        auto b = m_pool->acquire();
        cepstrum_to_response(*v, *b, m_fft_size, m_scratch, m_source_file, 51, 52);
        out.data.push_back(std::move(b));
    }
}

ltvgen_resp::ltvgen_resp(std::shared_ptr<float_pool> ltvbuf_pool, hnni::module* filter_net, int fft_size)
    : ltvgen_network(std::move(ltvbuf_pool), filter_net, fft_size, "intern/ltvgen_resp.cpp", 16, "ltvgen_resp")
{
}

void ltvgen_resp::proc(frmbuf_sequence& out, const hnni::sequence& in)
{
    run_network(out, in, 30);
    const int n = m_fft_size;
    const int h = n / 2;
    for (const auto& v : m_net_out.frames) {
        // The first n / 2 + 1 values are log magnitudes and the rest phases: for n = 1024,
        // elements 0 to 512 and 513 to 1025.
        require(v->size() == n + 2, m_source_file, 42, "proc", "td_log_filter_v->size() == fft_size + 2");
        auto b = m_pool->acquire();
        auto& f = *b;
        const auto log_mag = [&](int k) { return v->get(k); };
        const auto phase = [&](int k) { return v->get(h + 1 + k); };
        // DC and Nyquist have no imaginary slot, so only the cosine part is kept; a phase of π
        // gives a negative value.
        f[0] = std::cos(phase(0)) * std::exp(log_mag(0));
        f[1] = std::cos(phase(h)) * std::exp(log_mag(h));
        for (int k = 1; k < h; ++k) {
            const float m = std::exp(log_mag(k));
            f[static_cast<std::size_t>(2 * k)] = m * std::cos(phase(k));
            f[static_cast<std::size_t>(2 * k + 1)] = -m * std::sin(phase(k));
        }
        out.data.push_back(std::move(b));
    }
}

} // namespace nhv
