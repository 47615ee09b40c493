#pragma once
// Owns the arrays the signal library returns (allocated with malloc or calloc).

#include <cstdlib>
#include <memory>

namespace qlx {

struct free_deleter {
    void operator()(float* p) const { std::free(p); }
};
using malloced_floats = std::unique_ptr<float, free_deleter>;

} // namespace qlx
