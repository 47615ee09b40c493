// Duktape as this program builds it: errors unwind as C++ exceptions (so that native frames
// between the interpreter and a throw run their destructors), and the interpreter asks the
// engine between instructions whether the run has to stop. Include this before duktape.h.
#pragma once

#include <exception>
#include <stdexcept>

#include <duk_config.h>

#define DUK_USE_CPP_EXCEPTIONS
#define DUK_USE_INTERRUPT_COUNTER
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) qlDuktapeRunMustStop (udata)

// The heap's user data is its engine; true while the engine wants the running script stopped.
bool qlDuktapeRunMustStop (void* heapUserData);

#include <duktape.h>
