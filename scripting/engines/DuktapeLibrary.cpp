// Debian's Duktape source, compiled here as C++ with the settings of DuktapeConfig.h.
#define DUK_COMPILING_DUKTAPE
#include "scripting/engines/DuktapeConfig.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#include "/usr/share/duktape/duktape.c"
#pragma GCC diagnostic pop

bool qlDuktapeIsCollecting (duk_context* ctx) { return ctx->heap->ms_running != 0; }

bool qlDuktapeCollectorCanRun (duk_context* ctx) { return ctx->heap->ms_prevent_count == 0; }

// A collection sets the count to one as it starts and to zero as it ends: a hold taken inside
// one would be lost.
bool qlDuktapeHoldCollector (duk_context* ctx)
{
    if (ctx->heap->ms_running != 0)
        return false;
    ++ctx->heap->ms_prevent_count;
    return true;
}

void qlDuktapeReleaseCollector (duk_context* ctx) { --ctx->heap->ms_prevent_count; }
