#pragma once
// The sinusoidal codes of the two diffusion scalars in the distilled diffusion samplers'
// per-frame network input. One thread at a time.

#include "engine/inference/component.h"

#include <vector>

namespace qlx {

// Writes the codes of t × scale and u × scale at offset and offset + E (E = scratch size).
void write_embeddings(hnni::vector& to, int offset, float t, float u, float scale, std::vector<float>& scratch);

} // namespace qlx
