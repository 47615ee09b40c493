// Split-module steps on 256-bit vectors: (re j, im j, ..., re j+3, im j+3) per register.
#include "engine/signal/fft_wide.h"

#include "engine/signal/fft_internal.h"
#include "engine/signal/fft_steps.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QL_WIDE_STEPS 1
#endif

namespace split_radix_detail {
namespace {
#if QL_WIDE_STEPS
bool processor_has_avx()
{
    __builtin_cpu_init(); // may run before the constructors that would do it
    return __builtin_cpu_supports("avx") != 0;
}

std::atomic<bool> g_wide_enabled{processor_has_avx()};

#define QL_AVX __attribute__((target("avx")))

QL_AVX inline __m256 sign_mask(bool real, bool imag)
{
    const float r = real ? -0.0f : 0.0f, i = imag ? -0.0f : 0.0f;
    return _mm256_set_ps(i, r, i, r, i, r, i, r);
}

QL_AVX inline __m256 swap_pairs(__m256 v) { return _mm256_permute_ps(v, _MM_SHUFFLE(2, 3, 0, 1)); }

QL_AVX inline __m256 times_i(__m256 v) { return _mm256_xor_ps(swap_pairs(v), sign_mask(true, false)); }

QL_AVX inline __m256 complex_times(__m256 v, __m256 real_dup, __m256 imag_signed)
{
    return _mm256_add_ps(_mm256_mul_ps(v, real_dup), _mm256_mul_ps(swap_pairs(v), imag_signed));
}

struct quad_twiddles {
    __m256 wr, wi, w3r, w3i;
};

// Four consecutive twiddle records (r, i, r3, i3) as duplicated real and signed imaginary parts.
QL_AVX inline quad_twiddles load_quad(const twiddle* w)
{
    const __m256 w01 = _mm256_loadu_ps(&w[0].r), w23 = _mm256_loadu_ps(&w[2].r);
    const __m256 even = _mm256_permute2f128_ps(w01, w23, 0x20); // w0 | w2
    const __m256 odd = _mm256_permute2f128_ps(w01, w23, 0x31);  // w1 | w3
    const __m256 first = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(even), _mm256_castps_pd(odd)));
    const __m256 cubes = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(even), _mm256_castps_pd(odd)));
    const __m256 negate_real = sign_mask(true, false);
    return {_mm256_permute_ps(first, _MM_SHUFFLE(2, 2, 0, 0)),
            _mm256_xor_ps(_mm256_permute_ps(first, _MM_SHUFFLE(3, 3, 1, 1)), negate_real),
            _mm256_permute_ps(cubes, _MM_SHUFFLE(2, 2, 0, 0)),
            _mm256_xor_ps(_mm256_permute_ps(cubes, _MM_SHUFFLE(3, 3, 1, 1)), negate_real)};
}

template <bool Conj>
QL_AVX inline __m256 load_points(const float* p)
{
    const __m256 v = _mm256_loadu_ps(p);
    return Conj ? _mm256_xor_ps(v, sign_mask(false, true)) : v;
}

template <bool Conj>
QL_AVX void module1(int count, int q, float* a, const twiddle* tw)
{
    for (int k = 0; k + 3 < count; k += 4) {
        const quad_twiddles t = load_quad(tw + k);
        float* b = a + 2 * k;
        const __m256 p0 = load_points<Conj>(b), p1 = load_points<Conj>(b + q);
        const __m256 p2 = load_points<Conj>(b + 2 * q), p3 = load_points<Conj>(b + 3 * q);
        const __m256 x0 = _mm256_add_ps(p0, p2), x1 = _mm256_sub_ps(p0, p2);
        const __m256 x2 = _mm256_add_ps(p1, p3), x3 = _mm256_sub_ps(p1, p3);
        const __m256 ix3 = times_i(x3);
        _mm256_storeu_ps(b, _mm256_add_ps(x0, x2));
        _mm256_storeu_ps(b + q, _mm256_sub_ps(x0, x2));
        _mm256_storeu_ps(b + 2 * q, complex_times(_mm256_add_ps(x1, ix3), t.wr, t.wi));
        _mm256_storeu_ps(b + 3 * q, complex_times(_mm256_sub_ps(x1, ix3), t.w3r, t.w3i));
    }
}

QL_AVX void module2(int count, int q, float* a, const twiddle* tw)
{
    const __m256 half = _mm256_set1_ps(k_cos_pi_4);
    for (int k = 0; k + 3 < count; k += 4) {
        const quad_twiddles t = load_quad(tw + k);
        float* b = a + 2 * k;
        const __m256 p0 = _mm256_loadu_ps(b), p1 = _mm256_loadu_ps(b + q);
        const __m256 ip2 = times_i(_mm256_loadu_ps(b + 2 * q)), ip3 = times_i(_mm256_loadu_ps(b + 3 * q));
        const __m256 y0 = _mm256_add_ps(p0, ip2), z0 = _mm256_sub_ps(p0, ip2);
        const __m256 y1 = _mm256_add_ps(p1, ip3), z1 = _mm256_sub_ps(p1, ip3);
        const __m256 e1 = _mm256_mul_ps(_mm256_add_ps(y1, times_i(y1)), half); // e^{i pi/4} y1
        const __m256 e3 = _mm256_mul_ps(_mm256_sub_ps(times_i(z1), z1), half); // e^{3i pi/4} z1
        _mm256_storeu_ps(b, complex_times(_mm256_add_ps(y0, e1), t.wr, t.wi));
        _mm256_storeu_ps(b + q, complex_times(_mm256_sub_ps(y0, e1), t.wr, t.wi));
        _mm256_storeu_ps(b + 2 * q, complex_times(_mm256_add_ps(z0, e3), t.w3r, t.w3i));
        _mm256_storeu_ps(b + 3 * q, complex_times(_mm256_sub_ps(z0, e3), t.w3r, t.w3i));
    }
}

template <class Steps>
int run_wide(int count, Steps steps)
{
    if (count < 4 || !g_wide_enabled.load(std::memory_order_relaxed))
        return 0;
    steps();
    return count - count % 4;
}
#endif
} // namespace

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
    return run_wide(count, [&] { module1<false>(count, q, a, tw); });
#else
    return 0;
#endif
}

int wide_module1_conj(int count, int q, float* a, const twiddle* tw)
{
#if QL_WIDE_STEPS
    return run_wide(count, [&] { module1<true>(count, q, a, tw); });
#else
    return 0;
#endif
}

int wide_module2(int count, int q, float* a, const twiddle* tw)
{
#if QL_WIDE_STEPS
    return run_wide(count, [&] { module2(count, q, a, tw); });
#else
    return 0;
#endif
}
} // namespace split_radix_detail

bool split_radix_enable_wide_steps(bool enable)
{
#if QL_WIDE_STEPS
    const bool previous = split_radix_detail::g_wide_enabled.load();
    split_radix_detail::g_wide_enabled.store(enable && split_radix_detail::processor_has_avx());
    return previous;
#else
    (void)enable;
    return false;
#endif
}
