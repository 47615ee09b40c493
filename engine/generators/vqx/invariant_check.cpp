/*
 * Reports a failed check on standard error, flushes so the line is out before anything unwinds,
 * then throws with the function and expression.
 */
#include "engine/generators/vqx/invariant_check.h"

#include <cstdio>
#include <string>

namespace qlx {

void check_invariant(bool held, const char* source, int line, const char* function, const char* expression)
{
    if (held)
        return;
    std::fprintf(stderr, "hv_assert failed: %s:%d, %s(), at '%s' \n", source, line, function, expression);
    std::fflush(stderr);
    throw invariant_failure(std::string(function) + ": " + expression);
}

} // namespace qlx
