// Split steps and fixed kernels of the split-radix FFT (positive direction, results left in
// bit-reversed order within each block).
#include "engine/signal/fft_internal.h"
#include "engine/signal/fft_steps.h"

#include <cmath>

using namespace split_radix_detail;

namespace {
// Twiddles of the points b .. b+count-1 (b a multiple of 32) in segments of 32: exact at each
// segment's start, the next by one rotation, the rest by the three-term recurrence; cubes by
// the triple-angle rule. The segments' recurrences run side by side (independent chains).
void front_twiddles(int b, int count, float phi, float sin_phi, float cos_phi, twiddle* out)
{
    const float step = 2.0f * sin_phi;
    const float step3 = 2.0f * (sin_phi * (3.0f - 4.0f * sin_phi * sin_phi));
    for (int start = 0; start < count; start += 32) {
        twiddle cur;
        sincosf(static_cast<float>(static_cast<double>(b + start) * static_cast<double>(phi)), &cur.i, &cur.r);
        cube(cur);
        out[start] = b + start == 0 ? k_one : cur;
        if (start + 1 < count) {
            twiddle next = {cur.r * cos_phi - cur.i * sin_phi, cur.r * sin_phi + cur.i * cos_phi, 0.0f, 0.0f};
            cube(next);
            out[start + 1] = next;
        }
    }
    for (int k = 2; k < 32; ++k) {
        for (int start = 0; start + k < count; start += 32) {
            const twiddle& p = out[start + k - 2];
            const twiddle& c = out[start + k - 1];
            out[start + k] = {p.r - step * c.i, p.i + step * c.r, p.r3 - step3 * c.i3, p.i3 + step3 * c.r3};
        }
    }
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

// The twiddles w^j and w^(3j), j < n/8, of a split module over n floats.
template <int Type>
void module_twiddles(int n, twiddle* out)
{
    const int quarter = n / 8;
    const int half = quarter / 2;
    const float phi = static_cast<float>((Type == 1 ? 2.0 : 1.0) * M_PI / static_cast<double>(n / 2));
    float sin_phi, cos_phi;
    sincosf(phi, &sin_phi, &cos_phi);
    front_twiddles(0, half, phi, sin_phi, cos_phi, out);
    out[half] = middle_twiddle<Type>();
    for (int j = 1; j < half; ++j)
        out[quarter - j] = mirrored<Type>(out[j]);
}

// Points 0 .. count-1 of a split module whose quarters lie q floats apart.
template <int Type, bool Conj>
void apply_module(int count, int q, float* a, const twiddle* tw)
{
    int k = 0;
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

// A split module over a block of n floats: the front half of each quarter with generated
// twiddles, the back half with their mirror images, the middle point with exact constants.
template <int Type, bool Conj>
void split_module(int n, float* a)
{
    const int quarter = n / 8;
    const int half = quarter / 2;
    const int q = n / 4;
    const float phi = static_cast<float>((Type == 1 ? 2.0 : 1.0) * M_PI / static_cast<double>(n / 2));
    float sin_phi, cos_phi;
    sincosf(phi, &sin_phi, &cos_phi);
    twiddle front[128], back[128];
    for (int b = 0; b < half; b += 128) {
        const int count = half - b < 128 ? half - b : 128;
        front_twiddles(b, count, phi, sin_phi, cos_phi, front);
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

void split_radix_make_twiddles(int type, int n, split_radix_twiddle* out)
{
    static_assert(sizeof(split_radix_twiddle) == sizeof(twiddle));
    auto* tw = reinterpret_cast<twiddle*>(out);
    if (type == 1)
        module_twiddles<1>(n, tw);
    else
        module_twiddles<2>(n, tw);
}

void split_radix_module_with(int type, int n, float* a, const split_radix_twiddle* twiddles)
{
    const auto* tw = reinterpret_cast<const twiddle*>(twiddles);
    if (type == 1)
        apply_module<1, false>(n / 8, n / 4, a, tw);
    else
        apply_module<2, false>(n / 8, n / 4, a, tw);
}


void split_radix_module1(int n, float* a) { split_module<1, false>(n, a); }
void split_radix_module1_conj(int n, float* a) { split_module<1, true>(n, a); }
void split_radix_module2(int n, float* a) { split_module<2, false>(n, a); }

void split_radix_kernel16(float* a)
{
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

void split_radix_kernel2(float* a) { dft2(a); }
