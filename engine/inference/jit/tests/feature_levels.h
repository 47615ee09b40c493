#pragma once
// The option records the tests run the kernels under: every feature level this machine can
// run, from the SSE2 baseline up to what it has, made by clearing flags of the detected record.

#include "engine/inference/jit/options.h"

#include <ostream>
#include <string>
#include <vector>

namespace hnni::jit::testing {

struct feature_level {
    std::string name;
    options opts;
};

std::vector<feature_level> feature_levels();

// Test output names the level.
inline void PrintTo(const feature_level& level, std::ostream* os)
{
    *os << level.name;
}

} // namespace hnni::jit::testing
