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

void qlDuktapePollAtNextInstruction (duk_context* ctx)
{
    // The executor asks once the running thread's count of instructions reaches zero.
    if (auto* running = ctx->heap->curr_thread)
        running->interrupt_counter = 0;
}

void qlDuktapeHoldFinalizers (duk_context* ctx) { ++ctx->heap->pf_prevent_count; }

void qlDuktapeReleaseFinalizers (duk_context* ctx) { --ctx->heap->pf_prevent_count; }

void qlDuktapeRunFinalizersDue (duk_context* ctx)
{
    auto* heap = ctx->heap;
    if (heap->pf_prevent_count == 0 && heap->ms_running == 0 && heap->finalize_list != nullptr)
        duk_heap_process_finalize_list (heap);
}

// The queue keeps the object being finalized at its head until its finalizer returns; the
// heap's destruction finalizes with the collector's flag set to two.
bool qlDuktapeRunsFinalizers (duk_context* ctx)
{
    const auto* heap = ctx->heap;
    return heap->ms_running == 2 || (heap->pf_prevent_count != 0 && heap->finalize_list != nullptr);
}

namespace
{
// The value of the object's own data property (null for none, or an accessor).
duk_tval* ownSlot (duk_context* ctx, duk_idx_t index, const char* key)
{
    auto* object = duk_get_hobject (ctx, index);
    if (object == nullptr)
        return nullptr;
    duk_push_string (ctx, key);
    auto* slot = duk_hobject_find_entry_tval_ptr (ctx->heap, object, duk_get_hstring (ctx, -1));
    duk_pop (ctx); // the key stays interned while the object holds it
    return slot;
}

duk_tval* ownPointerSlot (duk_context* ctx, duk_idx_t index, const char* key)
{
    auto* slot = ownSlot (ctx, index, key);
    return slot != nullptr && DUK_TVAL_IS_POINTER (slot) ? slot : nullptr;
}
} // namespace

const char* qlDuktapeOwnText (duk_context* ctx, duk_idx_t index, const char* key, size_t* length)
{
    auto* slot = ownSlot (ctx, index, key);
    if (slot == nullptr || ! DUK_TVAL_IS_STRING (slot) || DUK_HSTRING_HAS_SYMBOL (DUK_TVAL_GET_STRING (slot)))
        return nullptr;
    auto* text = DUK_TVAL_GET_STRING (slot);
    *length = DUK_HSTRING_GET_BYTELEN (text);
    return reinterpret_cast<const char*> (DUK_HSTRING_GET_DATA (text));
}

void* qlDuktapeOwnPointer (duk_context* ctx, duk_idx_t index, const char* key)
{
    auto* slot = ownPointerSlot (ctx, index, key);
    return slot != nullptr ? DUK_TVAL_GET_POINTER (slot) : nullptr;
}

void* qlDuktapeTakeOwnPointer (duk_context* ctx, duk_idx_t index, const char* key)
{
    auto* slot = ownPointerSlot (ctx, index, key);
    if (slot == nullptr)
        return nullptr;
    auto* pointer = DUK_TVAL_GET_POINTER (slot);
    DUK_TVAL_SET_POINTER (slot, nullptr);
    return pointer;
}
