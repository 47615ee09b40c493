#pragma once
// The per-frame network input shared by the distilled diffusion samplers: frame values, then
// the sinusoidal codes of the two diffusion scalars, then noise. One thread at a time.

#include "engine/inference/component.h"

#include <vector>

namespace qlx {

// Writes the first min(size of from, n) values of from at position offset of to.
void write_values(hnni::vector& to, int offset, const hnni::vector& from, int n);
// Writes the codes of t × scale and u × scale at offset and offset + E (E = scratch size).
void write_embeddings(hnni::vector& to, int offset, float t, float u, float scale, std::vector<float>& scratch);
// Value i of a per-frame list, or the last value beyond its end (fallback when it is empty).
float value_or_last(const std::vector<float>& values, std::size_t i, float fallback);

} // namespace qlx
