#pragma once
// The one failure the signal library reports: a caller broke a precondition that would
// otherwise index outside a buffer (a bad lag, an overfull output, a chunk larger than a ring).
// Thrown by any thread that calls the library; nothing is changed when it is thrown.
#include <stdexcept>
#include <string>

struct sgm_error : std::runtime_error {
    explicit sgm_error(const std::string& what) : std::runtime_error(what) {}
};
