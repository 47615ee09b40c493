/*
 * Converts between packed spectra and log-polar arrays, and adds a decibel curve in the log
 * domain, where a gain is a plain addition. The two conversions undo each other up to the fast
 * approximations, except that the sign of the 0 Hz value is lost. No function keeps state between
 * calls.
 */
#include "engine/aivoice/log_polar.h"

#include "engine/aivoice/clamped_index.h"
#include "engine/aivoice/fast_math.h"

#include <algorithm>
#include <cmath>

namespace qlx {

void spectrum_to_log_polar(float* log_magnitude, float* phase, const float* buffer, int n)
{
    const int bins = n / 2;
    if (bins < 1)
        return;
    log_magnitude[0] = 0.6931472f * fast_log2(std::fabs(buffer[0]));
    phase[0] = 0.0f;
    for (int k = 1; k < bins; ++k) {
        const float re = buffer[2 * k];
        const float im = buffer[2 * k + 1];
        // 0.3465736 is half of ln 2: halving the log of the squared magnitude spares a square
        // root, so 3 + 4i gives ln(25) / 2 = ln 5.
        log_magnitude[k] = 0.3465736f * fast_log2(re * re + im * im);
        phase[k] = static_cast<float>(std::atan2(static_cast<double>(im), static_cast<double>(re)));
    }
}

void spectrum_from_log_polar(float* buffer, const float* log_magnitude, const float* phase, int n)
{
    const int bins = n / 2;
    if (bins < 1)
        return;
    // 1.442695 is 1 / ln 2, which turns e^x into a power of two. buffer[1] is left as it was.
    buffer[0] = fast_pow2(1.442695f * log_magnitude[0]);
    for (int k = 1; k < bins; ++k) {
        const float a = fast_pow2(1.442695f * log_magnitude[k]);
        buffer[2 * k] = a * fast_cos(phase[k]);
        buffer[2 * k + 1] = a * fast_sin(phase[k]);
    }
}

void add_spectral_eq_log(float* l, int s, const std::vector<float>& pairs, float strength, float nyquist)
{
    const int top = s / 2;
    const int count = static_cast<int>(pairs.size() / 2);
    if (count < 1 || !(nyquist > 0.0f))
        return;
    const float per_hz = static_cast<float>(top) / nyquist;
    const auto bin = [&](float hz) { return clamped_index(static_cast<double>(hz) * per_hz, 0, top); };
    for (int i = 1; i <= count; ++i) {
        const float fa = pairs[static_cast<std::size_t>(2 * (i - 1))];
        const float ga = pairs[static_cast<std::size_t>(2 * (i - 1) + 1)];
        const int start = bin(fa);
        const int end = i < count ? bin(pairs[static_cast<std::size_t>(2 * i)]) : top;
        const float gb = i < count ? pairs[static_cast<std::size_t>(2 * i + 1)] : ga;
        // A segment whose ends fall on the same bin or run backwards adds nothing, which also
        // keeps the slope from dividing by zero.
        if (start >= end)
            continue;
        const float slope = (gb - ga) * (1.0f / static_cast<float>(end - start));
        for (int k = start; k < end; ++k) {
            const float value = (static_cast<float>(k - start) * slope + ga) * strength;
            // ln(10) / 20 turns decibels into natural log units, 6 dB becoming about 0.69.
            l[k] += static_cast<float>(value * 0.115129255);
        }
    }
}

} // namespace qlx
