#pragma once
// Raises the rate of a stream of vectors by an integer factor with linear interpolation;
// output i stands for input time (i + 0.5)/factor − 0.5, the ends held. Owned by one stage.

#include "engine/inference/component.h"

#include <cstdint>
#include <memory>

namespace nhv {

class upscale_linear {
public:
    upscale_linear(hnni::backend* backend, int factor);

    void reset();
    // out receives exactly this call's interpolated vectors and the final flag.
    void proc(hnni::sequence& out, const hnni::sequence& in);

private:
    hnni::backend* m_backend;
    std::unique_ptr<hnni::vector> m_prev;
    std::int64_t m_processed = 0;
    int m_factor;
    int m_vec_size = -1;
    bool m_final = false;
};

} // namespace nhv
