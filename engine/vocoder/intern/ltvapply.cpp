/*
 * Filters frames by windowed overlap-add in the FFT domain. proc queues each frame with its
 * response, and once a full window of frames is waiting, every further pair runs process_window,
 * which adds one filtered stretch to the accumulator, shifts out one hop of samples and drops the
 * oldest frame and response. reset primes the queue with half a window of silence and must be
 * called before a stream can follow a final chunk.
 */
#include "engine/vocoder/intern/ltvapply.h"

#include "engine/signal/real_fft.h"
#include "engine/signal/spectral_sums.h"
#include "engine/vocoder/intern/check.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nhv {
namespace {
constexpr const char* ltvapply_file = "intern/ltvapply.cpp";
// Must stay at or below half the padding the constructor demands (32 samples), so that both fades
// lie outside the windowed input.
constexpr int fade_length = 16;

// dst[i] = x[i] * y[i], four at a time where SSE2 serves (the same products, so the same bits).
void multiply(float* dst, const float* x, const float* y, int count)
{
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps(dst + i, _mm_mul_ps(_mm_loadu_ps(x + i), _mm_loadu_ps(y + i)));
#endif
    for (; i < count; ++i)
        dst[i] = x[i] * y[i];
}

// acc[i] += x[i] * y[i], likewise.
void multiply_add(float* acc, const float* x, const float* y, int count)
{
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps(acc + i, _mm_add_ps(_mm_loadu_ps(acc + i), _mm_mul_ps(_mm_loadu_ps(x + i), _mm_loadu_ps(y + i))));
#endif
    for (; i < count; ++i)
        acc[i] += x[i] * y[i];
}
} // namespace

ltvapply::ltvapply(std::shared_ptr<float_pool> frmbuf_pool, std::shared_ptr<float_pool> ltvbuf_pool, int win_size,
                   int fft_size, int hop_size)
    : m_frmbuf_pool(std::move(frmbuf_pool)), m_ltvbuf_pool(std::move(ltvbuf_pool)), m_win_size(win_size),
      m_fft_size(fft_size), m_hop_size(hop_size)
{
    // An even number of hops per window makes the half window that reset fills with silence a
    // whole number of frames.
    require(hop_size > 0 && m_win_size % (m_hop_size * 2) == 0, ltvapply_file, 31, "ltvapply",
            "m_win_size % (m_hop_size * 2) == 0");
    require((m_fft_size - m_win_size) >= 32, ltvapply_file, 32, "ltvapply", "(m_fft_size - m_win_size) >= 32");
    const auto w = static_cast<std::size_t>(win_size);
    m_window.resize(w);
    // Sums the Hann window at hop multiples, so that after the division overlapping windows add up
    // to 1. With four hops per window the values are 0.5, 1 and 0.5, and the sum is 2; the value
    // at 0 is zero and is left out.
    double sum = 0.0;
    for (int l = hop_size; l < win_size; l += hop_size)
        sum += 0.5 * (1.0 - std::cos(2.0 * M_PI * l / win_size));
    for (std::size_t i = 0; i < w; ++i)
        m_window[i] = static_cast<float>(0.5 * (1.0 - std::cos(2.0 * M_PI * static_cast<double>(i) / win_size)) / sum);
    // 2/N undoes the inverse transform's scaling; the ends fade against circular wrap-around.
    const auto n = static_cast<std::size_t>(fft_size);
    m_fade.assign(n, 2.0f / static_cast<float>(fft_size));
    for (int i = 0; i < fade_length; ++i) {
        // The head rises from 1/16 to 1 and the tail falls from 15/16 to 0, both on top of the 2/N
        // scale.
        m_fade[static_cast<std::size_t>(i)] *= static_cast<float>(i + 1) / fade_length;
        m_fade[n - fade_length + static_cast<std::size_t>(i)] *= static_cast<float>(fade_length - 1 - i) / fade_length;
    }
    m_acc.assign(n, 0.0f);
    m_buffer.assign(n, 0.0f);
    reset();
}

void ltvapply::reset()
{
    m_frames.clear();
    // With four hops per window two silent frames go in, so the first window runs once two real
    // frames have arrived and its centre falls on the start of frame 0, matching the first queued
    // response.
    const int half = m_win_size / m_hop_size / 2;
    for (int i = 0; i < half; ++i) {
        auto silent = m_frmbuf_pool->acquire();
        std::fill(silent->begin(), silent->end(), 0.0f);
        m_frames.push_back(std::move(silent));
    }
    m_filters.clear();
    std::fill(m_acc.begin(), m_acc.end(), 0.0f);
    if (!m_held)
        m_held = m_frmbuf_pool->acquire();
    std::fill(m_held->begin(), m_held->end(), 0.0f);
    std::fill(m_buffer.begin(), m_buffer.end(), 0.0f);
    m_received = m_emitted = 0;
    m_final = false;
    m_fill = 0;
    // Stream position of m_acc[0]. The window centre lies at index fft_size / 2 and stands for
    // sample 0 of the stream, so the accumulator starts half a transform earlier.
    m_position = -(m_fft_size / 2);
}

void ltvapply::proc(frmbuf_sequence& out, frmbuf_sequence& filt, frmbuf_sequence& frm)
{
    require(!m_final, ltvapply_file, 92, "proc", "!m_final");
    require(filt.is_final == frm.is_final, ltvapply_file, 93, "proc", "filt.is_final == frm.is_final");
    require(filt.data.size() == frm.data.size(), ltvapply_file, 94, "proc", "filt.data.size() == frm.data.size()");
    require(m_win_size % m_hop_size == 0, ltvapply_file, 106, "proc", "m_win_size % m_hop_size == 0");
    if (frm.is_final)
        m_final = true;
    // out is emptied first, so it holds the frames of this call alone.
    out.data.clear();
    out.is_final = m_final;
    const auto frames_per_window = static_cast<std::size_t>(m_win_size / m_hop_size);
    for (std::size_t i = 0; i < frm.data.size(); ++i) {
        m_frames.push_back(std::move(frm.data[i]));
        m_filters.push_back(std::move(filt.data[i]));
        if (m_frames.size() == frames_per_window)
            process_window(out);
        ++m_received;
    }
    if (m_final) {
        // Runs extra windows until as many frames have left as came in. Responses still queued are
        // used first; after them zero responses add nothing and merely push the accumulator out. A
        // window completes at most one frame, so the count cannot overshoot, and a stream without
        // frames skips the loop.
        while (m_emitted != m_received) {
            if (m_filters.empty()) {
                auto zero = m_ltvbuf_pool->acquire();
                std::fill(zero->begin(), zero->end(), 0.0f);
                m_filters.push_back(std::move(zero));
            }
            while (m_frames.size() < frames_per_window) {
                auto silent = m_frmbuf_pool->acquire();
                std::fill(silent->begin(), silent->end(), 0.0f);
                m_frames.push_back(std::move(silent));
            }
            process_window(out);
        }
    }
    filt.data.clear();
    frm.data.clear();
    filt.is_final = false;
    frm.is_final = false;
}

void ltvapply::process_window(frmbuf_sequence& out)
{
    const int n = m_fft_size;
    const int hop = m_hop_size;
    const int margin = (n - m_win_size) / 2;
    float* b = m_buffer.data();
    // The buffer still holds the previous inverse transform, and the loop below writes only the
    // window_size samples between the margins.
    std::fill(b, b + n, 0.0f);
    for (std::size_t k = 0; k < m_frames.size(); ++k) {
        const float* frame = m_frames[k]->data();
        const float* w = m_window.data() + k * static_cast<std::size_t>(hop);
        float* dst = b + margin + static_cast<std::ptrdiff_t>(k) * hop;
        multiply(dst, w, frame, hop);
    }
    split_radix_rfft(n, 1, b);
    const float* h = m_filters.front()->data();
    // The first two values multiply as separate reals and the other n / 2 - 1 pairs as complex
    // numbers, so a response must be packed the same way as the transform's output.
    b[0] *= h[0];
    b[1] *= h[1];
    dsp_multiply_spectra(b + 2, h + 2, n / 2 - 1);
    split_radix_rfft(n, -1, b);
    multiply_add(m_acc.data(), b, m_fade.data(), n);

    // Samples before the start of the stream are dropped. With hop 240 and FFT size 2048 the
    // position starts at -1024: the fifth window keeps its last 176 samples, and the sixth adds 64
    // and completes the first frame.
    for (int j = 0; j < hop; ++j) {
        if (m_position + j < 0)
            continue;
        (*m_held)[static_cast<std::size_t>(m_fill++)] = m_acc[static_cast<std::size_t>(j)];
        if (m_fill == hop) {
            out.data.push_back(std::move(m_held));
            ++m_emitted;
            m_fill = 0;
            // Replaced at once, because the next sample or window writes into it. Its old contents
            // do not matter, since all hop samples are overwritten before it leaves.
            m_held = m_frmbuf_pool->acquire();
        }
    }
    m_position += hop;
    // Shifts the accumulator left by one hop and clears the freed end, so that the next stretch
    // adds onto aligned samples.
    std::copy(m_acc.begin() + hop, m_acc.end(), m_acc.begin());
    std::fill(m_acc.end() - hop, m_acc.end(), 0.0f);
    m_frames.pop_front();
    m_filters.pop_front();
}

} // namespace nhv
