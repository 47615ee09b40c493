// A Duktape engine on a test host with its reports recorded: the set-up of the engine tests that
// run one script and read what it left. Message thread only.
#pragma once

#include "scripting/engines/DuktapeScriptEngine.h"
#include "scripting/tests/ScriptTestHost.h"

struct DuktapeTestRun
{
    DuktapeTestRun() { engine.setErrorHandler (&errors); }

    // Declared first so that they outlive the engine, which may still report as it goes.
    RecordingErrorHandler errors;
    ScriptTestHost host;
    DuktapeScriptEngine engine { &host };
};
