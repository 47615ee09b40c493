// Schedules, bit reversal and size dispatch of the split-radix FFT, and the dsp_fft front end.
#include "engine/signal/fft.h"

#include "engine/signal/fft_internal.h"
#include "engine/signal/fft_wide.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstring>
#include <utility>

namespace {
int reverse_bits(int value, int points)
{
    int r = 0;
    for (int bit = 1; bit < points; bit <<= 1) {
        r = (r << 1) | (value & 1);
        value >>= 1;
    }
    return r;
}

constexpr std::uint32_t k_imaginary_sign = 0x80000000u;

// Exchanges every complex point with the one at its bit-reversed index, one point at a time;
// Conj also negates every imaginary part.
template <bool Conj>
void bit_reverse_points(int points, float* a)
{
    for (int p = 0; p < points; ++p) {
        const int r = reverse_bits(p, points);
        if (r > p) {
            std::swap(a[2 * p], a[2 * r]);
            std::swap(a[2 * p + 1], a[2 * r + 1]);
        }
        if (Conj)
            a[2 * p + 1] = -a[2 * p + 1];
    }
}

#if defined(__SSE2__)
// Reads the 4 x 4 points whose indices differ only in their two top and two bottom bits: row h
// holds the four consecutive points h·stride .. h·stride + 3, two per register.
struct point_block {
    __m128 row[4][2];
};

template <bool Conj>
point_block load_block(const float* a, int stride)
{
    const __m128 signs = Conj ? _mm_castsi128_ps(_mm_set_epi32(static_cast<int>(k_imaginary_sign), 0,
                                                               static_cast<int>(k_imaginary_sign), 0))
                              : _mm_setzero_ps();
    point_block b;
    for (int h = 0; h < 4; ++h) {
        b.row[h][0] = _mm_xor_ps(_mm_loadu_ps(a + 2 * h * stride), signs);
        b.row[h][1] = _mm_xor_ps(_mm_loadu_ps(a + 2 * h * stride + 4), signs);
    }
    return b;
}

// Stores a block with its top and bottom bit pairs exchanged and reversed: point (h, l) goes to
// row rev(l), column rev(h), where rev swaps the two bits.
void store_reversed(const point_block& b, float* a, int stride)
{
    const auto& r = b.row;
    // Column l of the rows in the order 0, 2, 1, 3 is output row rev(l).
    const __m128 col0_lo = _mm_movelh_ps(r[0][0], r[2][0]), col0_hi = _mm_movelh_ps(r[1][0], r[3][0]);
    const __m128 col1_lo = _mm_movehl_ps(r[2][0], r[0][0]), col1_hi = _mm_movehl_ps(r[3][0], r[1][0]);
    const __m128 col2_lo = _mm_movelh_ps(r[0][1], r[2][1]), col2_hi = _mm_movelh_ps(r[1][1], r[3][1]);
    const __m128 col3_lo = _mm_movehl_ps(r[2][1], r[0][1]), col3_hi = _mm_movehl_ps(r[3][1], r[1][1]);
    _mm_storeu_ps(a, col0_lo);
    _mm_storeu_ps(a + 4, col0_hi);
    _mm_storeu_ps(a + 2 * stride, col2_lo);
    _mm_storeu_ps(a + 2 * stride + 4, col2_hi);
    _mm_storeu_ps(a + 4 * stride, col1_lo);
    _mm_storeu_ps(a + 4 * stride + 4, col1_hi);
    _mm_storeu_ps(a + 6 * stride, col3_lo);
    _mm_storeu_ps(a + 6 * stride + 4, col3_hi);
}

// Bit reversal by blocks of 4 x 4 points: the points whose middle bits are c form one block,
// and it is exchanged, transposed, with the block of the reversed middle bits.
template <bool Conj>
void bit_reverse(int points, float* a)
{
    if (points < 16) {
        bit_reverse_points<Conj>(points, a);
        return;
    }
    if (split_radix_detail::wide_bit_reverse(points, a, Conj))
        return;
    const int stride = points / 4;
    const int blocks = points / 16;
    for (int c = 0; c < blocks; ++c) {
        const int r = reverse_bits(c, blocks);
        if (r < c)
            continue;
        float* x = a + 8 * c;
        float* y = a + 8 * r;
        const point_block bx = load_block<Conj>(x, stride);
        if (r == c) {
            store_reversed(bx, x, stride);
        } else {
            const point_block by = load_block<Conj>(y, stride);
            store_reversed(bx, y, stride);
            store_reversed(by, x, stride);
        }
    }
}
#else
template <bool Conj>
void bit_reverse(int points, float* a)
{
    bit_reverse_points<Conj>(points, a);
}
#endif

// Position k receives the element stored at the bit-reversed position of (points - k) mod points.
void bit_reverse_with_index_reversal(int points, float* a)
{
    float copy[32];
    std::memcpy(copy, a, sizeof(float) * 2 * static_cast<size_t>(points));
    for (int k = 0; k < points; ++k) {
        const int source = reverse_bits((points - k) % points, points);
        a[2 * k] = copy[2 * source];
        a[2 * k + 1] = copy[2 * source + 1];
    }
}

void run_module(int type, int n, float* a)
{
    if (type == 1)
        split_radix_module1(n, a);
    else
        split_radix_module2(n, a);
}
} // namespace

void split_radix_bitrev(int n, float* a) { bit_reverse<false>(n / 2, a); }
void split_radix_bitrev_conj(int n, float* a) { bit_reverse<true>(n / 2, a); }
void split_radix_bitrev16(float* a) { bit_reverse<false>(16, a); }
void split_radix_bitrev16_rev(float* a) { bit_reverse_with_index_reversal(16, a); }
void split_radix_bitrev8(float* a) { bit_reverse<false>(8, a); }
void split_radix_bitrev8_rev(float* a) { bit_reverse_with_index_reversal(8, a); }

void split_radix_small(int n, float* a)
{
    if (n == 128) {
        split_radix_kernel16(a);
        split_radix_kernel16_odd(a + 32);
        split_radix_kernel16(a + 64);
        split_radix_kernel16(a + 96);
    } else {
        split_radix_kernel8(a);
        split_radix_kernel8_odd(a + 16);
        split_radix_kernel8(a + 32);
        split_radix_kernel8(a + 48);
    }
}

namespace {
// Every twiddle that a transform of n floats with leaves of `leaf` floats needs, generated in
// one pass before it starts (the recurrences of all modules run side by side) and kept on the
// stack: the top module's, the leaves' quarter modules' and those of the modules that the
// recursion repeats, up to k_largest floats. Larger modules run only a few times and generate
// their own.
class transform_twiddles {
public:
    transform_twiddles(int n, int leaf, bool with_top) : m_leaf(leaf)
    {
        split_radix_twiddle_request requests[9];
        int count = 0;
        split_radix_twiddle* next = m_store;
        const auto request = [&](int type, int size) {
            requests[count++] = {type, size, next};
            next += size / 8;
            return requests[count - 1].out;
        };
        m_ordinary = request(1, leaf / 4);
        m_odd = request(2, leaf / 4);
        // The wide steps generate the top module's twiddles as they go.
        if (with_top && n <= k_largest && !split_radix_detail::wide_steps_enabled())
            m_top = request(1, n);
        for (int size = leaf; size <= n / 4 && size <= k_largest; size *= 4, ++m_levels) {
            m_level[0][m_levels] = request(1, size);
            m_level[1][m_levels] = request(2, size);
        }
        split_radix_make_twiddle_sets(count, requests);
    }

    // The type-1 module over the whole transform, conjugating its input for the negative direction.
    template <bool Conj>
    void run_top(int n, float* a) const
    {
        // Up to k_largest the streamed module matches the stored twiddles; above, the modules that
        // generate their own are the reference (the wide ones stream and match them too).
        if (m_top != nullptr)
            Conj ? split_radix_module1_conj_with(n, a, m_top) : split_radix_module_with(1, n, a, m_top);
        else if (n > k_largest || !split_radix_module1_streamed(n, a, Conj))
            Conj ? split_radix_module1_conj(n, a) : split_radix_module1(n, a);
    }

    void run(int type, int size, float* a) const
    {
        int level = 0;
        for (int s = m_leaf; s < size; s *= 4)
            ++level;
        if (level < m_levels)
            split_radix_module_with(type, size, a, m_level[type - 1][level]);
        else
            run_module(type, size, a);
    }

    // Quarters of a leaf, each split by its own type and finished by four fixed kernels.
    void run_leaf(int type, float* a) const
    {
        if (split_radix_detail::wide_leaf(m_leaf, type, a, m_ordinary, m_odd))
            return;
        const int q = m_leaf / 4;
        const int k = q / 4;
        void (*ordinary)(float*) = m_leaf == 512 ? split_radix_kernel16 : split_radix_kernel8;
        void (*odd)(float*) = m_leaf == 512 ? split_radix_kernel16_odd : split_radix_kernel8_odd;
        const int types[4] = {1, 2, 1, type};
        for (int quarter = 0; quarter < 4; ++quarter) {
            float* block = a + quarter * q;
            split_radix_module_with(types[quarter], q, block, types[quarter] == 1 ? m_ordinary : m_odd);
            if (types[quarter] == 1)
                ordinary(block + 3 * k);
            else
                odd(block + 3 * k);
            ordinary(block);
            odd(block + k);
            ordinary(block + 2 * k);
        }
    }

private:
    static constexpr int k_largest = 4096;
    // The top module, two leaf quarter modules and both types at sizes 256, 1024 and 4096.
    static constexpr int k_capacity = (k_largest + 2 * 512 / 4 + 2 * (256 + 1024 + 4096)) / 8;
    int m_leaf;
    int m_levels = 0;
    const split_radix_twiddle* m_top = nullptr;
    const split_radix_twiddle* m_ordinary = nullptr;
    const split_radix_twiddle* m_odd = nullptr;
    const split_radix_twiddle* m_level[2][3] = {};
    split_radix_twiddle m_store[k_capacity];
};

// The split modules ahead of one leaf, run through `run(type, size, block)`.
template <class Run>
int tree_step(int m, int j, int k, float* a, Run&& run)
{
    if (k % 4 != 0) {
        const int type = (k % 2 != 0) ? 1 : 2;
        run(type, m, a + j - m);
        return type;
    }
    int size = 4 * m;
    int i = k / 4;
    while (i % 4 == 0) {
        size *= 4;
        i /= 4;
    }
    const int type = (i % 2 != 0) ? 1 : 2;
    while (size > 128) {
        run(type, size, a + j - size);
        size /= 4;
    }
    return type;
}

int leaf_size(int n)
{
    int m = n;
    while (m > 512)
        m /= 4;
    return m;
}

void recurse_with(int n, float* a, const transform_twiddles& twiddles)
{
    const int m = leaf_size(n);
    for (int size = n / 4; size >= m; size /= 4)
        twiddles.run(1, size, a + n - size);
    twiddles.run_leaf(1, a + n - m);
    const auto run = [&twiddles](int type, int size, float* block) { twiddles.run(type, size, block); };
    int k = 1;
    for (int j = n - m; j >= m; j -= m, ++k) {
        const int type = tree_step(m, j, k, a, run);
        twiddles.run_leaf(type, a + j - m);
    }
}

template <bool Conj>
void transform(int n, float* a)
{
    if (n > 512) {
        const transform_twiddles twiddles(n, leaf_size(n), true);
        twiddles.run_top<Conj>(n, a);
        recurse_with(n, a, twiddles);
    } else {
        const transform_twiddles twiddles(n, n, true);
        twiddles.run_top<Conj>(n, a);
        twiddles.run_leaf(1, a);
    }
    bit_reverse<Conj>(n / 2, a);
}
} // namespace

void split_radix_leaf(int n, int type, float* a) { transform_twiddles(n, n, false).run_leaf(type, a); }

int split_radix_tree_step(int m, int j, int k, float* a) { return tree_step(m, j, k, a, run_module); }

void split_radix_recurse(int n, float* a) { recurse_with(n, a, transform_twiddles(n, leaf_size(n), false)); }

void split_radix_fft_pos(int n, float* a)
{
    if (n > 128) {
        transform<false>(n, a);
    } else if (n > 32) {
        split_radix_module1(n, a);
        split_radix_small(n, a);
        split_radix_bitrev(n, a);
    } else if (n == 32) {
        split_radix_kernel16(a);
        split_radix_bitrev16(a);
    } else if (n > 8) {
        split_radix_kernel8(a);
        split_radix_bitrev8(a);
    } else if (n == 8) {
        split_radix_kernel4_pos(a);
    } else if (n == 4) {
        split_radix_kernel2(a);
    }
}

void split_radix_fft_neg(int n, float* a)
{
    if (n > 128) {
        transform<true>(n, a);
    } else if (n > 32) {
        split_radix_module1_conj(n, a);
        split_radix_small(n, a);
        split_radix_bitrev_conj(n, a);
    } else if (n == 32) {
        split_radix_kernel16(a);
        split_radix_bitrev16_rev(a);
    } else if (n > 8) {
        split_radix_kernel8(a);
        split_radix_bitrev8_rev(a);
    } else if (n == 8) {
        split_radix_kernel4_neg(a);
    } else if (n == 4) {
        split_radix_kernel2(a);
    }
}

void split_radix_fft(int n, int sign, float* a)
{
    if (sign < 0)
        split_radix_fft_neg(n, a);
    else
        split_radix_fft_pos(n, a);
}

namespace {
// work[2j] = re[j] and work[2j + 1] = im[j]; a missing part reads as zeros. Four points per
// step: element by element, the copies cost the front end as much as the transform.
void interleave(const float* re, const float* im, int n, float* work)
{
    int j = 0;
#if defined(__SSE2__)
    for (; j + 4 <= n; j += 4) {
        const __m128 r = re != nullptr ? _mm_loadu_ps(re + j) : _mm_setzero_ps();
        const __m128 i = im != nullptr ? _mm_loadu_ps(im + j) : _mm_setzero_ps();
        _mm_storeu_ps(work + 2 * j, _mm_unpacklo_ps(r, i));
        _mm_storeu_ps(work + 2 * j + 4, _mm_unpackhi_ps(r, i));
    }
#endif
    for (; j < n; ++j) {
        work[2 * j] = re != nullptr ? re[j] : 0.0f;
        work[2 * j + 1] = im != nullptr ? im[j] : 0.0f;
    }
}

// re[j] = work[2j] * scale and im[j] = work[2j + 1] * scale; a missing output is skipped.
void deinterleave(const float* work, int n, float scale, float* re, float* im)
{
    int j = 0;
#if defined(__SSE2__)
    const __m128 factor = _mm_set1_ps(scale);
    for (; j + 4 <= n; j += 4) {
        const __m128 w0 = _mm_loadu_ps(work + 2 * j), w1 = _mm_loadu_ps(work + 2 * j + 4);
        if (re != nullptr)
            _mm_storeu_ps(re + j, _mm_mul_ps(_mm_shuffle_ps(w0, w1, _MM_SHUFFLE(2, 0, 2, 0)), factor));
        if (im != nullptr)
            _mm_storeu_ps(im + j, _mm_mul_ps(_mm_shuffle_ps(w0, w1, _MM_SHUFFLE(3, 1, 3, 1)), factor));
    }
#endif
    for (; j < n; ++j) {
        if (re != nullptr)
            re[j] = work[2 * j] * scale;
        if (im != nullptr)
            im[j] = work[2 * j + 1] * scale;
    }
}
} // namespace

void dsp_fft(const float* re_in, const float* im_in, float* re_out, float* im_out, int n, float* work,
             float direction)
{
    if (n <= 0)
        return;
    interleave(re_in, im_in, n, work);
    const int sign = static_cast<int>(direction);
    split_radix_fft(2 * n, sign, work);
    const float scale = direction < 0.0f ? 1.0f : 1.0f / static_cast<float>(n);
    deinterleave(work, n, scale, re_out, im_out);
}
