/*
 * Fills 2E consecutive elements, the code of t first and that of u after it. Both pass through
 * scratch, so the first must be copied out before the second overwrites it.
 */
#include "engine/generators/diffusion/diffusion_inputs.h"

#include "engine/generators/diffusion/sinusoidal_embedding.h"

namespace qlx {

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

} // namespace qlx
