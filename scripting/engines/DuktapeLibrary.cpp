// Debian's Duktape source, compiled here as C++ with the settings of DuktapeConfig.h.
#define DUK_COMPILING_DUKTAPE
#include "scripting/engines/DuktapeConfig.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#include "/usr/share/duktape/duktape.c"
#pragma GCC diagnostic pop
