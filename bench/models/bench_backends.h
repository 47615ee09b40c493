#pragma once
// The three backends the model benchmarks run on, side by side.

#include "engine/inference/backend_eigen.h"
#include "engine/inference/backend_fallback.h"
#include "engine/inference/jit/backend_asmjit.h"

#include <memory>

namespace model_bench {

enum backend_kind { fallback, eigen, jit };

inline std::unique_ptr<hnni::backend> make_backend(backend_kind kind)
{
    switch (kind) {
    case eigen: return std::make_unique<hnni::backend_eigen>();
    case jit: return std::make_unique<hnni::backend_asmjit>(hnni::backend_asmjit::options(true));
    default: return std::make_unique<hnni::backend_fallback>();
    }
}

} // namespace model_bench
