#pragma once
// The engine's invariant checks: a failed check prints the assertion line (source, line,
// function, expression) to standard error and ends the engine operation in progress by
// throwing, so a damaged model or a misuse never ends the process.

#include <stdexcept>

namespace qlx {

class invariant_failure : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Throws invariant_failure after printing the line when held is false.
void check_invariant(bool held, const char* source, int line, const char* function, const char* expression);

} // namespace qlx
