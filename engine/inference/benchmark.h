#pragma once
// Times a callable, for comparing engine configurations. Any thread.

#include <functional>

namespace hnni {

// Seconds per call over n calls (n at least 1). Throws std::bad_function_call for an empty fn.
double benchmark(const std::function<void()>& fn, int n);

} // namespace hnni
