#pragma once
// Guards of the batch analysis and synthesis entry points: an empty or too-short signal, a
// non-finite sample or an f0 outside (0, fs/2) is refused with sgm_error before any buffer is
// read, so a bad recording can never send an index outside its array. Callable from any thread.
#include "engine/signal/errors.h"

#include <cmath>
#include <string>

inline void sgm_require(bool condition, const char* function, const char* what)
{
    if (!condition)
        throw sgm_error(std::string(function) + ": " + what);
}

inline bool sgm_all_finite(const float* x, int n)
{
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(x[i]))
            return false;
    }
    return true;
}

inline void sgm_require_signal(const float* x, int n, int min_length, const char* function)
{
    sgm_require(x != nullptr && n >= min_length && n > 0, function, "the signal is empty or too short");
    sgm_require(sgm_all_finite(x, n), function, "the signal holds a non-finite sample");
}

// A voiced f0 the analysis can window: below Nyquist and at most 4096 samples per period.
inline bool sgm_f0_in_range(float f0, float fs)
{
    return std::isfinite(f0) && f0 > 0.0f && f0 < 0.5f * fs && fs / f0 <= 4096.0f;
}

// f0 in Hz per frame: 0 is unvoiced, otherwise it must lie below the Nyquist frequency and span
// at most 4096 samples per period, so analysis windows stay bounded.
inline void sgm_require_f0_track(const float* f0, int frames, float fs, const char* function)
{
    sgm_require(f0 != nullptr && frames > 0, function, "the f0 track is empty");
    sgm_require(std::isfinite(fs) && fs > 0.0f, function, "the sample rate is not positive");
    for (int i = 0; i < frames; ++i) {
        sgm_require(std::isfinite(f0[i]), function, "the f0 track holds a non-finite value");
        sgm_require(f0[i] == 0.0f || sgm_f0_in_range(f0[i], fs), function,
                    "an f0 is negative, too low for the sample rate or at or above the Nyquist frequency");
    }
}
