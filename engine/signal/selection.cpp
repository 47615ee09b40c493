/*
 * Selects, sorts and filters float arrays and picks peaks in them. The k-th value comes from an
 * in-place quickselect; the median runs it on a private copy, and the running median calls that
 * median except for full windows of 3, 5, 7 or 9 samples, which go through a fixed
 * compare-exchange network. Transposition moves elements as unsigned integers of equal size, so it
 * copies bits without interpreting them. No state is kept between calls.
 */
#include "engine/signal/selection.h"

#include "engine/signal/errors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <utility>

namespace {
// Leaves the smaller value at index a and the larger at b. a may be the higher index, as the pairs
// {4, 2} and {6, 4} of the nine-value network require. A NaN compares false and stays where it is.
void order_pair(float* v, int a, int b)
{
    if (v[a] > v[b])
        std::swap(v[a], v[b]);
}

// Fixed compare-exchange networks that leave the middle value of a short window in place.
float median_network(float* p, int w)
{
    // For {5, 1, 3} the steps give {1, 5, 3}, then {1, 3, 5}, then no change, so the middle slot
    // holds 3.
    static const signed char net3[][2] = {{0, 1}, {1, 2}, {0, 1}};
    static const signed char net5[][2] = {{0, 1}, {3, 4}, {0, 3}, {1, 4}, {1, 2}, {2, 3}, {1, 2}};
    static const signed char net7[][2] = {{0, 5}, {0, 3}, {1, 6}, {2, 4}, {0, 1}, {3, 5}, {2, 6},
                                          {2, 3}, {3, 6}, {4, 5}, {1, 4}, {1, 3}, {3, 4}};
    static const signed char net9[][2] = {{1, 2}, {4, 5}, {7, 8}, {0, 1}, {3, 4}, {6, 7}, {1, 2},
                                          {4, 5}, {7, 8}, {0, 3}, {5, 8}, {4, 7}, {3, 6}, {1, 4},
                                          {2, 5}, {4, 7}, {4, 2}, {6, 4}, {4, 2}};
    // Widths other than 3, 5 and 7 fall through to the nine-value table, so the caller must filter
    // w first. The step counts below have to match the table lengths.
    const signed char(*net)[2] = w == 3 ? net3 : w == 5 ? net5 : w == 7 ? net7 : net9;
    const int steps = w == 3 ? 3 : w == 5 ? 7 : w == 7 ? 13 : 19;
    for (int s = 0; s < steps; ++s)
        order_pair(p, net[s][0], net[s][1]);
    return p[w / 2];
}

template <typename T>
void** transpose_as(void* const* rows, int R, int C)
{
    // The pointer array and the columns are separate blocks, to be freed one by one. Sizes are
    // raised to at least one element, so R or C of 0 still requests a non-empty block.
    auto** columns = static_cast<void**>(sgm_malloc(sizeof(void*) * static_cast<size_t>(C > 0 ? C : 1)));
    for (int c = 0; c < C; ++c) {
        T* column = static_cast<T*>(sgm_malloc(sizeof(T) * static_cast<size_t>(R > 0 ? R : 1)));
        for (int r = 0; r < R; ++r)
            column[r] = static_cast<const T*>(rows[r])[c];
        columns[c] = column;
    }
    return columns;
}
} // namespace

float dsp_select(float* v, int n, int k)
{
    if (n < 1 || k < 0 || k >= n)
        return NAN;
    int lo = 0;
    int len = n;
    for (;;) {
        float* part = v + lo;
        const float p = part[len - 1];
        int s = 0;
        for (int j = 0; j < len - 1; ++j) {
            // The negated test sends values equal to p, and NaN, to the left. With a NaN pivot
            // everything goes left and the part still shrinks by one.
            if (!(part[j] > p))
                std::swap(part[j], part[s++]);
        }
        // The pivot lands at its sorted position: {3, 1, 2} becomes {1, 2, 3} with s = 1, so k = 1
        // returns 2.
        std::swap(part[s], part[len - 1]);
        if (k == s)
            return p;
        if (k < s) {
            len = s;
        } else {
            // The pivot stays at the front of the kept part. With s = 0 nothing shrinks this
            // round, but the next pivot is larger than that front element, so s is then at least
            // 1.
            lo += s;
            len -= s;
            k -= s;
        }
    }
}

float dsp_median(const float* v, int n)
{
    if (n < 1)
        return NAN;
    float* copy = static_cast<float*>(sgm_malloc(sizeof(float) * static_cast<size_t>(n)));
    std::memcpy(copy, v, sizeof(float) * static_cast<size_t>(n));
    float m;
    if (n % 2 == 1) {
        m = dsp_select(copy, n, n / 2);
    } else {
        const float a = dsp_select(copy, n, n / 2 - 1);
        m = (a + dsp_select(copy, n, n / 2)) * 0.5f;
    }
    std::free(copy);
    return m;
}

float* dsp_argsort(const float* v, int n, int* index)
{
    if (n < 1)
        return nullptr;
    int* order = static_cast<int*>(sgm_malloc(sizeof(int) * static_cast<size_t>(n)));
    std::iota(order, order + n, 0);
    // A strict weak order (NaN after every number) so that the sort is well defined; stable so
    // that equal values keep their input order.
    std::stable_sort(order, order + n, [v](int a, int b) {
        return !std::isnan(v[a]) && (std::isnan(v[b]) || v[a] < v[b]);
    });
    float* sorted = static_cast<float*>(sgm_malloc(sizeof(float) * static_cast<size_t>(n)));
    for (int i = 0; i < n; ++i)
        sorted[i] = v[order[i]];
    if (index != nullptr)
        std::memcpy(index, order, sizeof(int) * static_cast<size_t>(n));
    std::free(order);
    return sorted;
}

float* dsp_median_filter(const float* x, int n, int w)
{
    if (n < 1 || w < 1)
        return nullptr;
    const int h = w / 2;
    float* y = static_cast<float*>(sgm_malloc(sizeof(float) * static_cast<size_t>(n)));
    float* scratch = static_cast<float*>(sgm_malloc(sizeof(float) * static_cast<size_t>(w)));
    const bool network = w == 3 || w == 5 || w == 7 || w == 9;
    for (int j = 0; j < n; ++j) {
        // The left edge uses x[0..j] and the right edge x[j..n-1], so for w = 5 the first and last
        // outputs equal their inputs.
        if (j < h) {
            y[j] = dsp_median(x, j + 1);
        } else if (j >= n - h) {
            y[j] = dsp_median(x + j, n - j);
        } else {
            // The network reorders its window, so it works on a copy and x stays intact.
            std::memcpy(scratch, x + j - h, sizeof(float) * static_cast<size_t>(w));
            y[j] = network ? median_network(scratch, w) : dsp_median(scratch, w);
        }
    }
    std::free(scratch);
    return y;
}

void** dsp_transpose(void* const* rows, int R, int C, int element_size)
{
    switch (element_size) {
    case 1:
        return transpose_as<std::uint8_t>(rows, R, C);
    case 2:
        return transpose_as<std::uint16_t>(rows, R, C);
    case 4:
        return transpose_as<std::uint32_t>(rows, R, C);
    case 8:
        return transpose_as<std::uint64_t>(rows, R, C);
    default:
        std::fprintf(stderr, "Error: invalid element size '%d'.\n", element_size);
        return nullptr;
    }
}

int dsp_find_peak(const float* v, int first, int last, int sign)
{
    const float s = static_cast<float>(sign);
    float best = s * v[first];
    int index = first;
    for (int i = first; i <= last; ++i) {
        const float u = s * v[i];
        // Both comparisons are strict, so a plateau is no peak. If no local maximum exceeds
        // v[first], first is returned.
        if (u > s * v[i - 1] && u > s * v[i + 1] && u > best) {
            best = u;
            index = i;
        }
    }
    return index;
}

int dsp_find_max(const float* v, int first, int last, int sign)
{
    const float s = static_cast<float>(sign);
    float best = s * v[first];
    int index = first;
    for (int i = first + 1; i <= last; ++i) {
        if (s * v[i] > best) {
            best = s * v[i];
            index = i;
        }
    }
    return index;
}

float dsp_parabolic_peak(const float* v, int i, float* position)
{
    const float d = static_cast<float>((static_cast<double>(v[i - 1]) + v[i + 1]) * 0.5 - v[i]);
    // For {1, 3, 2}, d is -1.5 and e is 1/6, which gives a value of about 3.04. Three values on a
    // line make d zero and e infinite or NaN; the test below then keeps the sample itself.
    const float e = ((v[i] - v[i + 1]) + d) / d * 0.5f;
    float value = v[i];
    *position = static_cast<float>(i);
    if (std::fabs(e) < 1.0f) {
        *position = static_cast<float>(i) + e;
        value = ((v[i + 1] - v[i]) + (e - 1.0f) * d) * e + v[i];
    }
    return static_cast<float>(std::min(static_cast<double>(value), static_cast<double>(v[i]) + 0.2));
}
