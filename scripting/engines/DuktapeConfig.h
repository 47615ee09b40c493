// Duktape as this program builds it: errors unwind as C++ exceptions (so that native frames
// between the interpreter and a throw run their destructors), and the interpreter asks the
// engine between instructions whether the run has to stop. Include this before duktape.h.
// The regular expression executor checks no instructions but the native stack at each step
// (as do calls of built-ins, number conversions and the JSON codec): that check asks the
// engine too, so a regular expression that backtracks without end can be stopped. `thr` is
// the parameter of the one function that expands the check.
#pragma once

#include <exception>
#include <stdexcept>

#include <duk_config.h>

#define DUK_USE_CPP_EXCEPTIONS
#define DUK_USE_INTERRUPT_COUNTER
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) qlDuktapeRunMustStop (udata)
#define DUK_USE_NATIVE_STACK_CHECK() qlDuktapeBuiltinMustStop (thr->heap->heap_udata, thr->heap->ms_running != 0)

// The heap's user data is its engine; true while the engine wants the running script stopped.
bool qlDuktapeRunMustStop (void* heapUserData);
// The same, asked from inside a built-in, where the heap must stay untouched meanwhile, or
// from inside the heap's collector, which is asked but never broken off.
bool qlDuktapeBuiltinMustStop (void* heapUserData, bool collecting);

// Whether the heap's collector is running.
bool qlDuktapeIsCollecting (duk_context* ctx);
// Whether Duktape would answer an allocation refused now with full collections of the heap (up
// to ten before it gives up): its collector is neither running nor held.
bool qlDuktapeCollectorCanRun (duk_context* ctx);
// Holds the heap's collector, as Duktape's own code holds it around work no collection may
// meet, until the release; false (nothing held) while a collection runs.
bool qlDuktapeHoldCollector (duk_context* ctx);
void qlDuktapeReleaseCollector (duk_context* ctx);

// Has the running interpreter ask at its very next instruction (nothing when none runs).
void qlDuktapePollAtNextInstruction (duk_context* ctx);
// Holds the finalizers of objects the heap lets go, which then wait in the heap's queue until
// the release and the heap's next look at the queue, which runFinalizersDue makes at once.
// Duktape's own code holds them so around work no finalizer may meet.
void qlDuktapeHoldFinalizers (duk_context* ctx);
void qlDuktapeReleaseFinalizers (duk_context* ctx);
void qlDuktapeRunFinalizersDue (duk_context* ctx);
// Whether the heap is running the finalizers of objects it lets go (or of all it holds, as it
// is destroyed).
bool qlDuktapeRunsFinalizers (duk_context* ctx);
// The pointer stored under the hidden key on the object itself, not inherited (null if none);
// the taking form leaves a null pointer in its place, frozen object or not.
void* qlDuktapeOwnPointer (duk_context* ctx, duk_idx_t index, const char* key);
void* qlDuktapeTakeOwnPointer (duk_context* ctx, duk_idx_t index, const char* key);
// The text of the object's own data property of that name, when it is a string (else null):
// read without calling anything.
const char* qlDuktapeOwnText (duk_context* ctx, duk_idx_t index, const char* key, size_t* length);

#include <duktape.h>
