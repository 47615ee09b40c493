#pragma once
// Invariant checks of the vocoder and its stages. A failed check writes one line to standard
// error and throws, which ends the vocoder operation in progress without ending the process.

#include <stdexcept>

namespace nhv {

class check_failure : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Writes "nhv_assert failed: <file>:<line>, <function>(), at '<expression>' <message>" and
// throws check_failure carrying the same text.
[[noreturn]] void fail_check(const char* file, int line, const char* function, const char* expression,
                             const char* message = "");

inline void require(bool ok, const char* file, int line, const char* function, const char* expression,
                    const char* message = "")
{
    if (!ok)
        fail_check(file, line, function, expression, message);
}

} // namespace nhv
