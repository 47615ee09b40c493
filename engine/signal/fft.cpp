// Schedules, bit reversal and size dispatch of the split-radix FFT, and the dsp_fft front end.
#include "engine/signal/fft.h"

#include "engine/signal/fft_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstring>
#include <vector>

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

// Exchanges every complex point with the one at its bit-reversed index; Conj also negates
// every imaginary part. An index splits into high bits, an optional middle bit and low bits;
// the pairs to exchange are exactly those whose reversed low bits exceed the high bits, so
// they are enumerated directly, each once, without tests.
template <bool Conj>
void bit_reverse(int points, float* a)
{
    int bits = 0;
    while ((1 << bits) < points)
        ++bits;
    const int h = bits / 2;
    const int side = 1 << h;
    const int middle_bits = bits - 2 * h;
    // Reversed halves: on the stack up to 2^12 points per half (transforms of 2^24 points).
    int stack_table[4096];
    std::vector<int> heap_table;
    int* reversed = stack_table;
    if (side > 4096) {
        heap_table.resize(static_cast<size_t>(side));
        reversed = heap_table.data();
    }
    for (int v = 0; v < side; ++v)
        reversed[v] = reverse_bits(v, side);
    for (int m = 0; m < (1 << middle_bits); ++m) {
        for (int high = 0; high < side; ++high) {
            for (int r = high + 1; r < side; ++r) {
                const int i = (high << (h + middle_bits)) | (m << h) | reversed[r];
                const int j = (r << (h + middle_bits)) | (m << h) | reversed[high];
                std::uint64_t x, y;
                std::memcpy(&x, a + 2 * i, sizeof x);
                std::memcpy(&y, a + 2 * j, sizeof y);
                std::memcpy(a + 2 * i, &y, sizeof y);
                std::memcpy(a + 2 * j, &x, sizeof x);
            }
        }
    }
    if (Conj) {
        // Negate every imaginary part: flip the sign bit of every second float.
        int i = 0;
#if defined(__SSE2__)
        const __m128 imaginary_signs = _mm_castsi128_ps(_mm_set_epi32(static_cast<int>(0x80000000u), 0,
                                                                      static_cast<int>(0x80000000u), 0));
        for (; i + 4 <= 2 * points; i += 4)
            _mm_storeu_ps(a + i, _mm_xor_ps(_mm_loadu_ps(a + i), imaginary_signs));
#endif
        for (; i + 1 < 2 * points; i += 2)
            a[i + 1] = -a[i + 1];
    }
}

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
// The twiddles of the quarter modules of a leaf of n floats, shared by all leaves of one size.
struct leaf_twiddles {
    split_radix_twiddle ordinary[16];
    split_radix_twiddle odd[16];
    explicit leaf_twiddles(int n)
    {
        split_radix_make_twiddles(1, n / 4, ordinary);
        split_radix_make_twiddles(2, n / 4, odd);
    }
};

void leaf_with(int n, int type, float* a, const leaf_twiddles& twiddles)
{
    // Quarters of n/4 floats, each split by its own type and finished by four fixed kernels.
    const int q = n / 4;
    const int k = q / 4;
    void (*ordinary)(float*) = n == 512 ? split_radix_kernel16 : split_radix_kernel8;
    void (*odd)(float*) = n == 512 ? split_radix_kernel16_odd : split_radix_kernel8_odd;
    const int types[4] = {1, 2, 1, type};
    const split_radix_twiddle* ordinary_twiddles = twiddles.ordinary;
    const split_radix_twiddle* odd_twiddles = twiddles.odd;
    for (int quarter = 0; quarter < 4; ++quarter) {
        float* block = a + quarter * q;
        split_radix_module_with(types[quarter], q, block, types[quarter] == 1 ? ordinary_twiddles : odd_twiddles);
        if (types[quarter] == 1)
            ordinary(block + 3 * k);
        else
            odd(block + 3 * k);
        ordinary(block);
        odd(block + k);
        ordinary(block + 2 * k);
    }
}
} // namespace

void split_radix_leaf(int n, int type, float* a)
{
    leaf_with(n, type, a, leaf_twiddles(n));
}

int split_radix_tree_step(int m, int j, int k, float* a)
{
    if (k % 4 != 0) {
        const int type = (k % 2 != 0) ? 1 : 2;
        run_module(type, m, a + j - m);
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
        run_module(type, size, a + j - size);
        size /= 4;
    }
    return type;
}

void split_radix_recurse(int n, float* a)
{
    int m = n;
    while (m > 512) {
        m /= 4;
        split_radix_module1(m, a + n - m);
    }
    const leaf_twiddles twiddles(m);
    leaf_with(m, 1, a + n - m, twiddles);
    int k = 1;
    for (int j = n - m; j >= m; j -= m, ++k) {
        const int type = split_radix_tree_step(m, j, k, a);
        leaf_with(m, type, a + j - m, twiddles);
    }
}

void split_radix_fft_pos(int n, float* a)
{
    if (n > 512) {
        split_radix_module1(n, a);
        split_radix_recurse(n, a);
        split_radix_bitrev(n, a);
    } else if (n > 128) {
        split_radix_module1(n, a);
        split_radix_leaf(n, 1, a);
        split_radix_bitrev(n, a);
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
    if (n > 512) {
        split_radix_module1_conj(n, a);
        split_radix_recurse(n, a);
        split_radix_bitrev_conj(n, a);
    } else if (n > 128) {
        split_radix_module1_conj(n, a);
        split_radix_leaf(n, 1, a);
        split_radix_bitrev_conj(n, a);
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

void dsp_fft(const float* re_in, const float* im_in, float* re_out, float* im_out, int n, float* work,
             float direction)
{
    if (n <= 0)
        return;
    for (int j = 0; j < n; ++j) {
        work[2 * j] = re_in != nullptr ? re_in[j] : 0.0f;
        work[2 * j + 1] = im_in != nullptr ? im_in[j] : 0.0f;
    }
    const int sign = static_cast<int>(direction);
    split_radix_fft(2 * n, sign, work);
    const float scale = direction < 0.0f ? 1.0f : 1.0f / static_cast<float>(n);
    for (int j = 0; j < n; ++j) {
        if (re_out != nullptr)
            re_out[j] = work[2 * j] * scale;
        if (im_out != nullptr)
            im_out[j] = work[2 * j + 1] * scale;
    }
}
