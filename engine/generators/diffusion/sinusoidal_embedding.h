#pragma once
// The sinusoidal code of a diffusion scalar: sines then cosines at frequencies falling
// geometrically from 1 to 1/10000 over the code's first half. Pure function; any thread.

#include <vector>

namespace qlx {

// Fills all of out (its size is the code length E); an odd E leaves the last value 0.
void sinusoidal_embedding(std::vector<float>& out, float v);

} // namespace qlx
