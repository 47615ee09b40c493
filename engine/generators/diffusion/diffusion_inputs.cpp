#include "engine/generators/diffusion/diffusion_inputs.h"

#include "engine/generators/diffusion/sinusoidal_embedding.h"

#include <algorithm>

namespace qlx {

void write_values(hnni::vector& to, int offset, const hnni::vector& from, int n)
{
    const int count = std::min(from.size(), n);
    for (int j = 0; j < count; ++j)
        to.set(offset + j, from.get(j));
}

void write_embeddings(hnni::vector& to, int offset, float t, float u, float scale, std::vector<float>& scratch)
{
    const int e = static_cast<int>(scratch.size());
    sinusoidal_embedding(scratch, t * scale);
    for (int k = 0; k < e; ++k)
        to.set(offset + k, scratch[static_cast<std::size_t>(k)]);
    sinusoidal_embedding(scratch, u * scale);
    for (int k = 0; k < e; ++k)
        to.set(offset + e + k, scratch[static_cast<std::size_t>(k)]);
}

float value_or_last(const std::vector<float>& values, std::size_t i, float fallback)
{
    if (values.empty())
        return fallback;
    return values[std::min(i, values.size() - 1)];
}

} // namespace qlx
