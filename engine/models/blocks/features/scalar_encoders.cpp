/*
 * Turns scalars into short input codes and converts samples to and from mu-law class values. The
 * encoder classes wrap these formulas as components, and the cyclical one delegates to the free
 * function cyclical_encoding.
 */
#include "engine/models/blocks/features/scalar_encoders.h"

#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"

#include <cmath>

namespace qlslab {

std::unique_ptr<hnni::component> cyclical_scalar_encoder::create(hnni::backend* owner, const unsigned char* data,
                                                                 int size)
{
    std::int32_t width = 0;
    payload_reader in(data, size);
    if (size != 4 || !in.i32(width) || width < 0)
        return nullptr;
    return std::make_unique<cyclical_scalar_encoder>(owner, width);
}

std::unique_ptr<hnni::component> cyclical_scalar_encoder::clone(const hnni::parameter_pool* pool) const
{
    return std::make_unique<cyclical_scalar_encoder>(clone_backend(pool), m_size);
}

void cyclical_scalar_encoder::encode(std::vector<float>& out, float x) const
{
    // The code's width is the size of out, not m_size, so the caller must size it first.
    cyclical_encoding(out, x);
}

std::unique_ptr<hnni::component> coarse_scalar_encoder::clone(const hnni::parameter_pool* pool) const
{
    return clone_children(*this, std::make_unique<coarse_scalar_encoder>(clone_backend(pool)), pool);
}

void coarse_scalar_encoder::encode(std::vector<float>& out, float x) const
{
    if (out.size() < 3)
        out.resize(3);
    const float rest = 1.0f - x;
    out[0] = x;
    out[1] = rest;
    // The third value is 1 at both ends and 0 in the middle: x = 0.5 gives 0.5, 0.5, 0.
    out[2] = 2.0f * (x * x + rest * rest) - 1.0f;
}

void cyclical_encoding(std::vector<float>& out, float phase)
{
    const std::size_t n = out.size();
    if (n == 0)
        return;
    const float step = 1.0f / static_cast<float>(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The peak moves up the elements as phase grows. With four elements, phase 0 gives about
        // 0.5, 1, 0.5, 0 and phase 0.25 gives 0, 0.5, 1, 0.5.
        const float t = ((1.0f - static_cast<float>(i)) * step + phase) * 6.2831855f;
        out[i] = static_cast<float>((static_cast<double>(std::cos(t)) + 1.0) * 0.5);
    }
}

// Needs q above 1, as log(q) is the divisor. For q = 256, samples -1, 0 and 1 give 0.5, 128 and
// 255.5; the added half makes truncation to an integer pick the nearest class.
float mulaw_compress(int q, float x)
{
    const float m = static_cast<float>(q - 1);
    const float c = std::log(std::fabs(x) * m + 1.0f) / std::log(static_cast<float>(q));
    const float d = x > 0.0f ? c : -c;
    return ((d + 1.0f) * m + 1.0f) * 0.5f;
}

float mulaw_expand(int q, float c)
{
    const float m = static_cast<float>(q - 1);
    const float y = c / m;
    // Values above the middle of the class range are positive. The distance e from the middle is 0
    // there and 1 at both ends, so q to the power e, less 1, spans 0 to q - 1 before the division
    // by m.
    const float s = y > 0.5f ? 1.0f : -1.0f;
    const float e = std::fabs(2.0f * y - 1.0f);
    const double magnitude = std::pow(static_cast<double>(q), static_cast<double>(e)) - 1.0;
    return static_cast<float>(magnitude * static_cast<double>((1.0f / m) * s));
}

} // namespace qlslab
