#pragma once
// A float array the library returned from malloc, freed when the owner goes.
#include <cstdlib>
#include <memory>

namespace signal_test {
struct freed {
    void operator()(float* p) const { std::free(p); }
};
using result = std::unique_ptr<float[], freed>;
} // namespace signal_test
