/*
 * Formats a failed check into one line, flushes it to standard error and throws it.
 */
#include "engine/vocoder/intern/check.h"

#include <cstdio>
#include <string>

namespace nhv {

void fail_check(const char* file, int line, const char* function, const char* expression, const char* message)
{
    // Longer reports are cut to 511 characters.
    char text[512];
    std::snprintf(text, sizeof text, "nhv_assert failed: %s:%d, %s(), at '%s' %s", file, line, function, expression,
                  message);
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
    throw check_failure(text);
}

} // namespace nhv
