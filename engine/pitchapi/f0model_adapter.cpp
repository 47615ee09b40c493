/*
 * Makes a curve exactly as long as asked: {1, 3} at 4 frames becomes {1, 3, 3, 3}.
 */
#include "engine/pitchapi/f0model_adapter.h"

namespace qlx::api {

void fit_length(std::vector<float>& curve, std::int32_t frames)
{
    if (frames <= 0)
        return;
    const float last = curve.empty() ? 0.0f : curve.back();
    curve.resize(static_cast<std::size_t>(frames), last);
}

} // namespace qlx::api
