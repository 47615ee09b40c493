// Split-module steps on 256-bit vectors, and the run-time choice of the wide steps.
#include "engine/signal/fft_wide.h"

#include "engine/signal/fft_internal.h"
#include "engine/signal/fft_wide_steps.h"

#include <atomic>

namespace split_radix_detail {
#if QL_WIDE_STEPS
namespace wide {
namespace {
template <bool Conj>
DSP_AVX void module1(int count, int q, float* a, const twiddle* tw)
{
    for (int k = 0; k + 3 < count; k += 4)
        store_quarters(a + 2 * k, q, step1_quad(load_quarters<Conj>(a + 2 * k, q), load_quad(tw + k)));
}

DSP_AVX void module2(int count, int q, float* a, const twiddle* tw)
{
    for (int k = 0; k + 3 < count; k += 4)
        store_quarters(a + 2 * k, q, step2_quad(load_quarters<false>(a + 2 * k, q), load_quad(tw + k)));
}

// The twiddle record of point quarter - j from that of point j, in each 128-bit lane:
// i conj(w), -i conj(w^3).
DSP_AVX inline __m256 mirrored(__m256 w)
{
    return _mm256_xor_ps(swap_pairs(w), _mm256_setr_ps(0.0f, 0.0f, -0.0f, -0.0f, 0.0f, 0.0f, -0.0f, -0.0f));
}

// The next record of the three-term recurrence in each 128-bit lane.
DSP_AVX inline __m256 advance(__m256& previous, __m256& current, __m256 steps)
{
    const __m256 next = _mm256_add_ps(previous, _mm256_mul_ps(steps, swap_pairs(current)));
    previous = current;
    current = next;
    return next;
}

template <bool Conj>
DSP_AVX inline void step1_at(float* b, int q, const quad_twiddles& t)
{
    store_quarters(b, q, step1_quad(load_quarters<Conj>(b, q), t));
}

// Segments s and s + 1 of a streamed type-1 module, the records of segment s in the low lanes:
// every four new twiddles serve the four front points they belong to and, as mirror images, the
// four back points whose mirrors are the next four points.
template <bool Conj>
DSP_AVX void streamed_segments(int n, float* a, const twiddle_chain* chains, int s, int count)
{
    static constexpr twiddle middle = {k_cos_pi_4, k_cos_pi_4, -k_cos_pi_4, k_cos_pi_4};
    const int q = n / 4, quarter = n / 8;
    const bool pair = s + 1 < count;
    const twiddle_chain& lo = chains[s];
    const twiddle_chain& hi = pair ? chains[s + 1] : lo;
    // The record after each segment's last point: the next segment's first, or the middle point's,
    // which is its own mirror image.
    const twiddle& lo_end = s + 1 < count ? chains[s + 1].out[0] : middle;
    const twiddle& hi_end = s + 2 < count ? chains[s + 2].out[0] : middle;
    const __m256 end = load_two(&lo_end.r, &hi_end.r);
    const __m256 steps = _mm256_setr_ps(-lo.step, lo.step, -lo.step3, lo.step3, -hi.step, hi.step, -hi.step3, hi.step3);
    __m256 previous = load_two(&lo.out[0].r, &hi.out[0].r), current = load_two(&lo.out[1].r, &hi.out[1].r);
    __m256 w0 = previous, w1 = current;
    __m256 w2 = advance(previous, current, steps), w3 = advance(previous, current, steps);
    const int quads = lo.length / 4;
    float* front_lo = a + 2 * 32 * s;
    float* front_hi = front_lo + 2 * 32;
    float* back_lo = a + 2 * (quarter - 32 * s - 4);
    float* back_hi = back_lo - 2 * 32;
    for (int t = 0; t < quads; ++t) {
        const int j = 8 * t; // float offset of the quad's first point within its segment
        step1_at<Conj>(front_lo + j, q, quad_from_records(low_lanes(w0, w2), low_lanes(w1, w3)));
        if (pair)
            step1_at<Conj>(front_hi + j, q, quad_from_records(high_lanes(w0, w2), high_lanes(w1, w3)));
        const __m256 w4 = t + 1 < quads ? advance(previous, current, steps) : end;
        const __m256 m4 = mirrored(w4), m3 = mirrored(w3), m2 = mirrored(w2), m1 = mirrored(w1);
        step1_at<Conj>(back_lo - j, q, quad_from_records(low_lanes(m4, m2), low_lanes(m3, m1)));
        if (pair)
            step1_at<Conj>(back_hi - j, q, quad_from_records(high_lanes(m4, m2), high_lanes(m3, m1)));
        if (t + 1 < quads) {
            w0 = w4;
            w1 = advance(previous, current, steps);
            w2 = advance(previous, current, steps);
            w3 = advance(previous, current, steps);
        }
    }
}

template <bool Conj>
DSP_AVX void streamed_module1(int n, float* a, const twiddle_chain* chains, int count)
{
    for (int s = 0; s < count; s += 2)
        streamed_segments<Conj>(n, a, chains, s, count);
}
} // namespace
} // namespace wide

namespace {
std::atomic<bool> g_wide_enabled{dsp_processor_has_avx()};

template <class Steps>
int run_wide(int count, Steps steps)
{
    if (count < 4 || !g_wide_enabled.load(std::memory_order_relaxed))
        return 0;
    steps();
    return count - count % 4;
}
} // namespace
#endif

bool wide_steps_enabled()
{
#if QL_WIDE_STEPS
    return g_wide_enabled.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

int wide_module1(int count, int q, float* a, const twiddle* tw)
{
#if QL_WIDE_STEPS
    return run_wide(count, [&] { wide::module1<false>(count, q, a, tw); });
#else
    return 0;
#endif
}

int wide_module1_conj(int count, int q, float* a, const twiddle* tw)
{
#if QL_WIDE_STEPS
    return run_wide(count, [&] { wide::module1<true>(count, q, a, tw); });
#else
    return 0;
#endif
}

int wide_module2(int count, int q, float* a, const twiddle* tw)
{
#if QL_WIDE_STEPS
    return run_wide(count, [&] { wide::module2(count, q, a, tw); });
#else
    return 0;
#endif
}

bool wide_streamed_module1(int n, float* a, bool conj, const twiddle_chain* chains, int count)
{
#if QL_WIDE_STEPS
    if (!g_wide_enabled.load(std::memory_order_relaxed))
        return false;
    conj ? wide::streamed_module1<true>(n, a, chains, count) : wide::streamed_module1<false>(n, a, chains, count);
    return true;
#else
    (void)n, (void)a, (void)conj, (void)chains, (void)count;
    return false;
#endif
}
} // namespace split_radix_detail

bool split_radix_enable_wide_steps(bool enable)
{
#if QL_WIDE_STEPS
    const bool previous = split_radix_detail::g_wide_enabled.load();
    split_radix_detail::g_wide_enabled.store(enable && dsp_processor_has_avx());
    return previous;
#else
    (void)enable;
    return false;
#endif
}
