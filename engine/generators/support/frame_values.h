#pragma once
// Small copies between frame vectors and per-frame lists that every generator stage makes,
// bounded by the source so that a short vector or list is never read past its end, and the
// frame count of an utterance that sizes them.

#include "engine/inference/component.h"

#include <cstdint>
#include <vector>

namespace qlx {

// Writes the first min(size of from, n) values of from at position offset of to.
void write_values(hnni::vector& to, int offset, const hnni::vector& from, int n);
// Value i of a per-frame list, or the last value beyond its end (fallback when it is empty).
float value_or_last(const std::vector<float>& values, std::size_t i, float fallback);
// The frame count of an utterance: the larger of the note and the phoneme totals, never negative.
std::size_t utterance_frames(const std::vector<std::int32_t>& note_frames,
                             const std::vector<std::int32_t>& phoneme_frames);

} // namespace qlx
