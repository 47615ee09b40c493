// A Lua engine on a test host with its reports recorded: the set-up of the engine tests that
// run one script and read what it left. Message thread only.
#pragma once

#include "scripting/engines/LuaScriptEngine.h"
#include "scripting/tests/ScriptTestHost.h"

struct LuaTestRun
{
    // With `mainGroupNotes` notes in the first track's main group (none when 0).
    explicit LuaTestRun (int mainGroupNotes = 0)
    {
        if (mainGroupNotes > 0)
            host.fillMainGroup (mainGroupNotes);
        engine.setErrorHandler (&errors);
    }

    // Declared first so that they outlive the engine, which may still report as it goes.
    RecordingErrorHandler errors;
    ScriptTestHost host;
    LuaScriptEngine engine { &host };
};
