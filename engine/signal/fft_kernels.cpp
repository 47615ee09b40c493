// Split steps and fixed kernels of the split-radix FFT (positive direction, results left in
// bit-reversed order within each block).
#include "engine/signal/fft_internal.h"
#include "engine/signal/fft_steps.h"
#include "engine/signal/fft_wide.h"

#include <cmath>

namespace split_radix_detail {
namespace {
struct module_angle {
    float phi, sin_phi, cos_phi;
    explicit module_angle(int type, int n)
        : phi(static_cast<float>((type == 1 ? 2.0 : 1.0) * M_PI / static_cast<double>(n / 2)))
    {
        sincosf(phi, &sin_phi, &cos_phi);
    }
};

// Starts the chain of the points first .. first+length-1 (first a multiple of 32). Inlined: the
// returned chain, read back field by field through memory, would stall its callers' loops.
[[gnu::always_inline]] inline twiddle_chain start_chain(int first, int length, const module_angle& angle, twiddle* out)
{
    const float s = angle.sin_phi;
    // At point 0 sincosf would give exactly (0, 1).
    twiddle cur = k_one;
    if (first != 0) {
        sincosf(static_cast<float>(static_cast<double>(first) * static_cast<double>(angle.phi)), &cur.i, &cur.r);
        cube(cur);
    }
    out[0] = cur;
    if (length > 1) {
        twiddle next = {cur.r * angle.cos_phi - cur.i * s, cur.r * s + cur.i * angle.cos_phi, 0.0f, 0.0f};
        cube(next);
        out[1] = next;
    }
    return {out, length, 2.0f * s, 2.0f * (s * (3.0f - 4.0f * s * s))};
}

// Runs the recurrences of independent chains side by side, so that their latencies overlap.
#if defined(__SSE2__)
// Each chain's twiddle (r, i, r3, i3) stays in one register: next = previous + steps * swap(w),
// with steps (-s, s, -s3, s3), which is the scalar recurrence lane by lane.
void run_chains(int count, const twiddle_chain* chains)
{
    if (wide_run_chains(count, chains))
        return;
    for (int first = 0; first < count; first += 4) {
        twiddle_chain group[4] = {};
        int longest = 0;
        for (int c = 0; c < 4 && first + c < count; ++c) {
            group[c] = chains[first + c];
            longest = group[c].length > longest ? group[c].length : longest;
        }
        __m128 p[4], w[4], steps[4];
        for (int c = 0; c < 4; ++c) {
            const bool recurs = group[c].length > 2;
            p[c] = recurs ? _mm_loadu_ps(&group[c].out[0].r) : _mm_setzero_ps();
            w[c] = recurs ? _mm_loadu_ps(&group[c].out[1].r) : _mm_setzero_ps();
            steps[c] = _mm_set_ps(group[c].step3, -group[c].step3, group[c].step, -group[c].step);
        }
        for (int k = 2; k < longest; ++k) {
            for (int c = 0; c < 4; ++c) {
                const __m128 swapped = _mm_shuffle_ps(w[c], w[c], _MM_SHUFFLE(2, 3, 0, 1));
                const __m128 next = _mm_add_ps(p[c], _mm_mul_ps(steps[c], swapped));
                if (k < group[c].length)
                    _mm_storeu_ps(&group[c].out[k].r, next);
                p[c] = w[c];
                w[c] = next;
            }
        }
    }
}
#else
void run_chains(int count, const twiddle_chain* chains)
{
    if (wide_run_chains(count, chains))
        return;
    for (int k = 2; k < 32; ++k) {
        for (int c = 0; c < count; ++c) {
            const twiddle_chain& chain = chains[c];
            if (k >= chain.length)
                continue;
            const twiddle& p = chain.out[k - 2];
            const twiddle& w = chain.out[k - 1];
            const float step = chain.step, step3 = chain.step3;
            chain.out[k] = {p.r - step * w.i, p.i + step * w.r, p.r3 - step3 * w.i3, p.i3 + step3 * w.r3};
        }
    }
}
#endif

// Twiddles of the points b .. b+count-1 (b a multiple of 32) of one module.
void front_twiddles(int b, int count, const module_angle& angle, twiddle* out)
{
    twiddle_chain chains[4] = {};
    int used = 0;
    for (int start = 0; start < count; start += 32)
        chains[used++] = start_chain(b + start, count - start < 32 ? count - start : 32, angle, out + start);
    run_chains(used, chains);
}

// The twiddles of point quarter - j from those of point j (symmetry about the quarter's middle).
template <int Type>
twiddle mirrored(const twiddle& w)
{
    if (Type == 1) // i conj(w), -i conj(w^3)
        return {w.i, w.r, -w.i3, -w.r3};
    // e^{i pi/4} conj(v), e^{3i pi/4} conj(v^3)
    return {k_cos_pi_4 * (w.r + w.i), k_cos_pi_4 * (w.r - w.i), k_cos_pi_4 * (w.i3 - w.r3),
            k_cos_pi_4 * (w.r3 + w.i3)};
}

template <int Type>
constexpr twiddle middle_twiddle()
{
    if (Type == 1)
        return {k_cos_pi_4, k_cos_pi_4, -k_cos_pi_4, k_cos_pi_4};
    return {k_cos_pi_8, k_sin_pi_8, k_sin_pi_8, k_cos_pi_8};
}

// The back half and the middle of a module's twiddles from its front half.
template <int Type>
void finish_twiddles(int n, twiddle* out)
{
    const int quarter = n / 8;
    const int half = quarter / 2;
    out[half] = middle_twiddle<Type>();
    for (int j = wide_mirror_twiddles(Type, half, quarter, out); j < half; ++j)
        out[quarter - j] = mirrored<Type>(out[j]);
}

// Points 0 .. count-1 of a split module whose quarters lie q floats apart.
template <int Type, bool Conj>
void apply_module(int count, int q, float* a, const twiddle* tw)
{
    int k;
    if (Type == 1)
        k = Conj ? wide_module1_conj(count, q, a, tw) : wide_module1(count, q, a, tw);
    else
        k = wide_module2(count, q, a, tw);
#if defined(__SSE2__)
    for (; k + 1 < count; k += 2) {
        const pair_twiddles t = load_pair(tw + k);
        if (Type == 1)
            step1_pair<Conj>(a + 2 * k, q, t);
        else
            step2_pair(a + 2 * k, q, t);
    }
#endif
    for (; k < count; ++k) {
        if (Type == 1)
            step1<Conj>(a + 2 * k, q, tw[k]);
        else
            step2(a + 2 * k, q, tw[k]);
    }
}

// A type-1 module on the wide steps with its twiddles generated as they are used (none stored).
// The two-point form of split_module runs point quarter - 1 and the middle point of each quarter
// one at a time, and with a conjugated input that step can differ from the paired one in the sign
// of a zero result: `single_ends` redoes those two points the same way.
template <bool Conj>
bool streamed_module1(int n, float* a, bool single_ends)
{
    constexpr int k_max_segments = 64;
    const int quarter = n / 8, half = quarter / 2, q = n / 4;
    if (half < 4 || half > 32 * k_max_segments || !wide_steps_enabled())
        return false;
    const module_angle angle(1, n);
    twiddle starts[2 * k_max_segments];
    twiddle_chain chains[k_max_segments];
    int count = 0;
    for (int first = 0; first < half; first += 32, ++count)
        chains[count] = start_chain(first, half - first < 32 ? half - first : 32, angle, starts + 2 * count);
    const bool redo = Conj && single_ends;
    const int single_points[2] = {quarter - 1, half};
    float single[2][8];
    for (int s = 0; redo && s < 2; ++s)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 2; ++c)
                single[s][2 * r + c] = a[2 * single_points[s] + r * q + c];
    if (!wide_streamed_module1(n, a, Conj, chains, count))
        return false;
    const twiddle single_twiddles[2] = {mirrored<1>(starts[1]), middle_twiddle<1>()};
    for (int s = 0; redo && s < 2; ++s) {
        step1<true>(single[s], 2, single_twiddles[s]);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 2; ++c)
                a[2 * single_points[s] + r * q + c] = single[s][2 * r + c];
    }
    return true;
}

// A split module over a block of n floats: the front half of each quarter with generated
// twiddles, the back half with their mirror images, the middle point with exact constants.
template <int Type, bool Conj>
void split_module(int n, float* a)
{
    if (Type == 1 && streamed_module1<Conj>(n, a, true))
        return;
    const int quarter = n / 8;
    const int half = quarter / 2;
    const int q = n / 4;
    const module_angle angle(Type, n);
    twiddle front[128], back[128];
    for (int b = 0; b < half; b += 128) {
        const int count = half - b < 128 ? half - b : 128;
        front_twiddles(b, count, angle, front);
        apply_module<Type, Conj>(count, q, a + 2 * b, front);
        // Points quarter - j for j = b + count - 1 down to b (j = 0 has no mirror).
        const int mirrors = b == 0 ? count - 1 : count;
        for (int t = 0; t < mirrors; ++t)
            back[t] = mirrored<Type>(front[count - 1 - t]);
        apply_module<Type, Conj>(mirrors, q, a + 2 * (quarter - (b + count - 1)), back);
    }
    const twiddle middle = middle_twiddle<Type>();
    apply_module<Type, Conj>(1, q, a + 2 * half, &middle);
}
} // namespace
} // namespace split_radix_detail

void split_radix_make_twiddle_sets(int count, const split_radix_twiddle_request* requests)
{
    using namespace split_radix_detail;
    static_assert(sizeof(split_radix_twiddle) == sizeof(twiddle));
    constexpr int k_max_chains = 32;
    twiddle_chain chains[k_max_chains];
    int used = 0;
    for (int r = 0; r < count; ++r) {
        const module_angle angle(requests[r].type, requests[r].n);
        auto* out = reinterpret_cast<twiddle*>(requests[r].out);
        const int half = requests[r].n / 16;
        for (int start = 0; start < half; start += 32) {
            if (used == k_max_chains) {
                run_chains(used, chains);
                used = 0;
            }
            chains[used++] = start_chain(start, half - start < 32 ? half - start : 32, angle, out + start);
        }
    }
    if (used > 0)
        run_chains(used, chains);
    for (int r = 0; r < count; ++r) {
        auto* out = reinterpret_cast<twiddle*>(requests[r].out);
        if (requests[r].type == 1)
            finish_twiddles<1>(requests[r].n, out);
        else
            finish_twiddles<2>(requests[r].n, out);
    }
}

void split_radix_module_with(int type, int n, float* a, const split_radix_twiddle* twiddles)
{
    using namespace split_radix_detail;
    const auto* tw = reinterpret_cast<const twiddle*>(twiddles);
    if (type == 1)
        apply_module<1, false>(n / 8, n / 4, a, tw);
    else
        apply_module<2, false>(n / 8, n / 4, a, tw);
}

void split_radix_module1_conj_with(int n, float* a, const split_radix_twiddle* twiddles)
{
    using namespace split_radix_detail;
    apply_module<1, true>(n / 8, n / 4, a, reinterpret_cast<const twiddle*>(twiddles));
}

bool split_radix_module1_streamed(int n, float* a, bool conj)
{
    using namespace split_radix_detail;
    return conj ? streamed_module1<true>(n, a, false) : streamed_module1<false>(n, a, false);
}

void split_radix_module1(int n, float* a) { split_radix_detail::split_module<1, false>(n, a); }
void split_radix_module1_conj(int n, float* a) { split_radix_detail::split_module<1, true>(n, a); }
void split_radix_module2(int n, float* a) { split_radix_detail::split_module<2, false>(n, a); }

void split_radix_kernel16(float* a)
{
    using namespace split_radix_detail;
    if (wide_kernel16(a))
        return;
#if defined(__SSE2__)
    static constexpr packed_twiddles first = pack(k_one, {k_cos_pi_8, k_sin_pi_8, k_sin_pi_8, k_cos_pi_8});
    static constexpr packed_twiddles second =
        pack({k_cos_pi_4, k_cos_pi_4, -k_cos_pi_4, k_cos_pi_4}, {k_sin_pi_8, k_cos_pi_8, -k_cos_pi_8, -k_sin_pi_8});
    step1_pair<false>(a, 8, first);
    step1_pair<false>(a + 4, 8, second);
    dft4_sse(a);
    dft4_odd_sse(a + 8);
    dft4_sse(a + 16);
    dft4_sse(a + 24);
#else
    step1<false>(a, 8, k_one);
    step1<false>(a + 2, 8, {k_cos_pi_8, k_sin_pi_8, k_sin_pi_8, k_cos_pi_8});
    step1<false>(a + 4, 8, {k_cos_pi_4, k_cos_pi_4, -k_cos_pi_4, k_cos_pi_4});
    step1<false>(a + 6, 8, {k_sin_pi_8, k_cos_pi_8, -k_cos_pi_8, -k_sin_pi_8});
    dft4(a);
    dft4_odd(a + 8);
    dft4(a + 16);
    dft4(a + 24);
#endif
}

void split_radix_kernel16_odd(float* a)
{
    using namespace split_radix_detail;
    if (wide_kernel16_odd(a))
        return;
#if defined(__SSE2__)
    static constexpr packed_twiddles first =
        pack(k_one, {k_cos_pi_16, k_sin_pi_16, k_cos_3pi_16, k_sin_3pi_16});
    static constexpr packed_twiddles second =
        pack({k_cos_pi_8, k_sin_pi_8, k_sin_pi_8, k_cos_pi_8}, {k_cos_3pi_16, k_sin_3pi_16, -k_sin_pi_16, k_cos_pi_16});
    step2_pair(a, 8, first);
    step2_pair(a + 4, 8, second);
    dft4_sse(a);
    dft4_odd_sse(a + 8);
    dft4_sse(a + 16);
    dft4_odd_sse(a + 24);
#else
    step2(a, 8, k_one);
    step2(a + 2, 8, {k_cos_pi_16, k_sin_pi_16, k_cos_3pi_16, k_sin_3pi_16});
    step2(a + 4, 8, {k_cos_pi_8, k_sin_pi_8, k_sin_pi_8, k_cos_pi_8});
    step2(a + 6, 8, {k_cos_3pi_16, k_sin_3pi_16, -k_sin_pi_16, k_cos_pi_16});
    dft4(a);
    dft4_odd(a + 8);
    dft4(a + 16);
    dft4_odd(a + 24);
#endif
}

void split_radix_kernel8(float* a)
{
    using namespace split_radix_detail;
    if (wide_kernel8(a))
        return;
#if defined(__SSE2__)
    static constexpr packed_twiddles twiddles = pack(k_one, {k_cos_pi_4, k_cos_pi_4, -k_cos_pi_4, k_cos_pi_4});
    step1_pair<false>(a, 4, twiddles);
    dft2_sse(a);
    dft2_odd_sse(a + 4);
    dft2_sse(a + 8);
    dft2_sse(a + 12);
#else
    step1<false>(a, 4, k_one);
    step1<false>(a + 2, 4, {k_cos_pi_4, k_cos_pi_4, -k_cos_pi_4, k_cos_pi_4});
    dft2(a);
    dft2_odd(a + 4);
    dft2(a + 8);
    dft2(a + 12);
#endif
}

void split_radix_kernel8_odd(float* a)
{
    using namespace split_radix_detail;
    if (wide_kernel8_odd(a))
        return;
#if defined(__SSE2__)
    static constexpr packed_twiddles twiddles = pack(k_one, {k_cos_pi_8, k_sin_pi_8, k_sin_pi_8, k_cos_pi_8});
    step2_pair(a, 4, twiddles);
    dft2_sse(a);
    dft2_odd_sse(a + 4);
    dft2_sse(a + 8);
    dft2_odd_sse(a + 12);
#else
    step2(a, 4, k_one);
    step2(a + 2, 4, {k_cos_pi_8, k_sin_pi_8, k_sin_pi_8, k_cos_pi_8});
    dft2(a);
    dft2_odd(a + 4);
    dft2(a + 8);
    dft2_odd(a + 12);
#endif
}

void split_radix_kernel4_pos(float* a)
{
    const float x0r = a[0] + a[4], x0i = a[1] + a[5];
    const float x1r = a[0] - a[4], x1i = a[1] - a[5];
    const float x2r = a[2] + a[6], x2i = a[3] + a[7];
    const float x3r = a[2] - a[6], x3i = a[3] - a[7];
    a[0] = x0r + x2r;
    a[1] = x0i + x2i;
    a[4] = x0r - x2r;
    a[5] = x0i - x2i;
    a[2] = x1r - x3i; // x1 + i x3
    a[3] = x1i + x3r;
    a[6] = x1r + x3i; // x1 - i x3
    a[7] = x1i - x3r;
}

void split_radix_kernel4_neg(float* a)
{
    const float x0r = a[0] + a[4], x0i = a[1] + a[5];
    const float x1r = a[0] - a[4], x1i = a[1] - a[5];
    const float x2r = a[2] + a[6], x2i = a[3] + a[7];
    const float x3r = a[2] - a[6], x3i = a[3] - a[7];
    a[0] = x0r + x2r;
    a[1] = x0i + x2i;
    a[4] = x0r - x2r;
    a[5] = x0i - x2i;
    a[2] = x1r + x3i; // x1 - i x3
    a[3] = x1i - x3r;
    a[6] = x1r - x3i; // x1 + i x3
    a[7] = x1i + x3r;
}

void split_radix_kernel2(float* a) { split_radix_detail::dft2(a); }
