// The random block-sparse 960 x 960 matrices of the synthetic benchmark: one with float values,
// one with 16-bit quantized values, the same block pattern and the same values (quantized) in
// both. Any thread; each call draws from a generator of its own.
#pragma once

#include "engine/inference/backend.h"

#include <memory>

namespace SyntheticMatrices
{
constexpr int size = 960;
constexpr int blockHeight = 16;
constexpr float density = 0.08f;

std::unique_ptr<hnni::matrix> createSyntheticSparseMatrix (hnni::backend& backend);
std::unique_ptr<hnni::matrix> createSyntheticQuantizedMatrix (hnni::backend& backend);
} // namespace SyntheticMatrices
