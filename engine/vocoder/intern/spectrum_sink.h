#pragma once
// Where a time-varying filter reports each frame's response (values, count): the vocoder's
// callback with the type of the filter's spectra. It refers to the callback without owning or
// copying it, so handing it to a filter on every step allocates nothing. Empty without one.

#include "engine/vocoder/pipeline.h"

namespace nhv {

struct spectrum_sink {
    const spectrum_callback* callback = nullptr;
    spectrum_type type = spectrum_harmonic;

    explicit operator bool() const { return callback != nullptr && *callback; }
    void operator()(float* values, int count) const { (*callback)(values, count, type); }
};

} // namespace nhv
