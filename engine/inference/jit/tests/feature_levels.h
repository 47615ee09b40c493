#pragma once
// The option records the tests run the kernels under: every feature level this machine can
// run, from the SSE2 baseline up to what it has, made by clearing flags of the detected record.

#include "engine/inference/jit/options.h"

#include <string>
#include <vector>

namespace hnni::jit::testing {

struct feature_level {
    std::string name;
    options opts;
};

std::vector<feature_level> feature_levels();

// For TEST_P names.
inline std::string level_name(const feature_level& level)
{
    return level.name;
}

} // namespace hnni::jit::testing
