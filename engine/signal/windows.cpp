/*
 * Fills a float buffer with a window curve chosen by name. The name becomes a window_kind, which
 * decides both the divisor of the angle and the route: double-precision cosines with a stored
 * first element, or dsp_fast_cos in single precision. The allocating entry point only sizes the
 * buffer and passes it to the filling one, so both give the same values.
 */
#include "engine/signal/errors.h"
#include "engine/signal/fast_math.h"
#include "engine/signal/filters.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {
enum class window_kind { hanning, hamming, blackman, blackman_harris, rectangular };

// A null or unknown name gives the rectangular window, not an error. The match is case-sensitive,
// so "Hanning" counts as unknown.
window_kind kind_of(const char* name)
{
    if (name == nullptr)
        return window_kind::rectangular;
    if (std::strcmp(name, "hanning") == 0)
        return window_kind::hanning;
    if (std::strcmp(name, "hamming") == 0)
        return window_kind::hamming;
    if (std::strcmp(name, "blackman") == 0)
        return window_kind::blackman;
    if (std::strcmp(name, "blackman_harris") == 0)
        return window_kind::blackman_harris;
    return window_kind::rectangular;
}

// Exact evaluation: double-precision cosines, element 0 a stored constant.
float exact_value(window_kind kind, int i, double inv_d)
{
    const double x = 2.0 * M_PI * static_cast<double>(i) * inv_d;
    switch (kind) {
    case window_kind::hanning:
        return static_cast<float>(0.5 * (1.0 - std::cos(x)));
    case window_kind::hamming:
        return static_cast<float>(0.54 - 0.46 * std::cos(x));
    case window_kind::blackman:
        // The coefficients are floats widened to double, so their rounding stays in the sum: 0.42f
        // - 0.5 + 0.08f is about -1.49e-8, not 0, which is the value exact_first holds.
        return static_cast<float>(double(0.42f) - 0.5 * std::cos(x) + double(0.08f) * std::cos(2.0 * x));
    case window_kind::blackman_harris:
        return static_cast<float>(double(0.35875f) - double(0.48829f) * std::cos(x) +
                                  double(0.14128f) * std::cos(2.0 * x) - double(0.01168f) * std::cos(3.0 * x));
    case window_kind::rectangular:
        break;
    }
    return 1.0f;
}

float exact_first(window_kind kind)
{
    switch (kind) {
    case window_kind::hanning:
        return 0.0f;
    case window_kind::hamming:
        return 0.08f;
    case window_kind::blackman:
        return -1.4901161e-8f;
    case window_kind::blackman_harris:
        return 5.9968792e-5f;
    case window_kind::rectangular:
        break;
    }
    return 1.0f;
}

float fast_value(window_kind kind, int i, float inv_d)
{
    const float t = static_cast<float>(i) * inv_d;
    switch (kind) {
    case window_kind::hanning:
        return 0.5f * (1.0f - dsp_fast_cos(t * 6.2831855f));
    case window_kind::hamming:
        return 0.54f - 0.46f * dsp_fast_cos(t * 6.2831855f);
    case window_kind::blackman_harris:
        return 0.35875f - 0.48829f * dsp_fast_cos(t * 6.2831855f) + 0.14128f * dsp_fast_cos(t * 12.566371f) -
               0.01168f * dsp_fast_cos(t * 18.849556f);
    // Blackman has no case above and would come out as all ones, so dsp_window_into has to keep it
    // on the exact route.
    default:
        break;
    }
    return 1.0f;
}
} // namespace

float* dsp_window(const char* name, int n, int quality)
{
    // Room for one float is requested even when n is zero or negative; the fill then writes
    // nothing.
    float* w = static_cast<float*>(sgm_malloc(sizeof(float) * static_cast<size_t>(n > 1 ? n : 1)));
    dsp_window_into(name, n, quality, w);
    return w;
}

void dsp_window_into(const char* name, int n, int quality, float* w)
{
    const window_kind kind = kind_of(name);
    const bool symmetric = kind == window_kind::hanning || kind == window_kind::hamming;
    // With n - 1 the last element completes the turn: hanning with n = 5 has d = 4, so i = 2 gives
    // 1 and i = 4 gives 0. With n the curve stops one step short of it.
    const int d = symmetric ? n - 1 : n;
    const bool exact = quality >= 3 || kind == window_kind::blackman || kind == window_kind::rectangular;
    if (exact) {
        const double inv_d = 1.0 / static_cast<double>(d);
        for (int i = 0; i < n; ++i)
            w[i] = i == 0 ? exact_first(kind) : exact_value(kind, i, inv_d);
    } else {
        const float inv_d = 1.0f / static_cast<float>(d);
        for (int i = 0; i < n; ++i)
            w[i] = fast_value(kind, i, inv_d);
    }
}
