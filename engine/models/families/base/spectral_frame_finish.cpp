/*
 * Cleans up one denormalized frame in place, then passes its coefficient block through the DCT by
 * way of work, which holds the block from index 0.
 */
#include "engine/models/families/base/spectral_frame_finish.h"

#include "engine/models/blocks/features/dct_operator.h"

#include <algorithm>

namespace qlslab {

void finish_spectral_frame(hnni::vector& frame, const spectral_frame_layout& layout, dct_operator* dct,
                           hnni::vector* work)
{
    frame.set(0, frame.get(0) > 0.5f ? 1.0f : 0.0f);
    frame.set(layout.scalar_at, std::min(std::max(frame.get(layout.scalar_at), 0.01f), 3.0f));
    for (int at = layout.coef_end; at < layout.coef_end + spectral_band_count; ++at) {
        const float v = frame.get(at);
        // Comparisons with NaN are false, so the negated test catches NaN here; v >= 1.0f would
        // let it through.
        if (!(v < 1.0f))
            frame.set(at, 1.0f);
        else if (v <= 0.0f)
            frame.set(at, 0.0f);
    }
    if (dct == nullptr)
        return;
    const int width = layout.coef_end - layout.coef_begin;
    for (int j = 0; j < width; ++j)
        work->set(j, frame.get(layout.coef_begin + j));
    dct->apply(work, work);
    for (int j = 0; j < width; ++j)
        frame.set(layout.coef_begin + j, work->get(j));
}

} // namespace qlslab
