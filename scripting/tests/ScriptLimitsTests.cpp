// What a hostile script meets: Lua's libraries without what ends the program or switches the
// stop question off, pattern calls refused before they could run for years, and values that
// outgrow the memory limits ending with a message that names the line and the limit.

#include "scripting/engines/LuaScriptEngine.h"
#include "scripting/engines/ScriptMemory.h"
#include "scripting/tests/ScriptTestHost.h"

#include <gtest/gtest.h>

namespace
{
struct LuaCase
{
    const char* code;
    juce::var expected;
    const char* error = ""; // the start of the report it must give instead
};

TEST (LuaLibraries, OfferNothingThatEndsTheProgramOrOutrunsTheStopQuestion)
{
    const LuaCase cases[] = {
        { "return os.exit == nil and os.execute == nil and io.popen == nil and os.setlocale == nil and package.loadlib == nil", true },
        { "return debug.sethook == nil and debug.gethook == nil and debug.getregistry == nil and debug.setupvalue == nil "
          "and debug.getmetatable == nil and debug.setmetatable == nil and package.loaded.debug == debug",
          true },
        { "return type(debug.traceback) .. ' ' .. type(debug.getinfo) .. ' ' .. os.date('%Y'):len()", "function function 4" },
        { "debug.sethook()\nwhile true do end", {}, "run: line 1: attempt to call a nil value (field 'sethook')" },
        { "os.exit(1)", {}, "run: line 1: attempt to call a nil value (field 'exit')" },
        // A precompiled chunk is refused, however it is loaded; text still loads.
        { "return select(2, load(string.dump(function() return 1 end)))", "attempt to load a binary chunk (mode is 't')" },
        { "return select(2, load(string.dump(function() return 1 end), 'x', 'b'))", "attempt to load a binary chunk (mode is 't')" },
        { "return load('return 6 * 7')()", 42 },
        { "return select('#', pcall(loadfile))", 2 },
        // The metatables of the studio's values are out of reach: calling their finalizer would
        // release a value twice.
        { "return getmetatable(QL.getProject)", false },
        { "getmetatable(QL.getProject).__gc(QL.getProject)", {}, "run: line 1: attempt to index a boolean value" },
        // Nor those of files, whose finalizer Lua would run with the hook off.
        { "getmetatable(io.stdout).__gc = function() while true do end end", {}, "run: line 1: attempt to index a boolean value" },
        { "return io.stdout.write ~= nil", true },
        // A pattern that backtracks without end is refused before it starts; usual ones run on
        // long texts.
        { "local s = string.rep('a', 20000)\nreturn string.find(s, '.-.-.-.-b')", {}, "run: line 2: string.find: this pattern could take too long on a subject of 20000 bytes" },
        { "return ('x'):rep(20000):gsub('x-x-x-y', '')", {}, "run: line 1: string.gsub: this pattern could take too long" },
        { "return #(string.rep('la ', 100000):gsub('%s+', '_'))", 300000 },
        { "local n = 0 for word in string.rep('la=li ', 50000):gmatch('(%w+)=(%w+)') do n = n + 1 end return n", 50000 },
        { "return ('  la  '):match('^%s*(.-)%s*$') .. string.rep('a', 1000000):find('b', 1, true)", {}, "run: line 1: attempt to concatenate a nil value" },
        { "return string.find(string.rep('a', 20000), '.-.-.-.-b', 1, true)", {} },
    };
    ScriptTestHost host;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        LuaScriptEngine engine (&host);
        RecordingErrorHandler errors;
        engine.setErrorHandler (&errors);
        const auto value = engine.evaluate (c.code);
        if (*c.error != 0)
        {
            ASSERT_EQ (errors.errors.size(), 1);
            EXPECT_TRUE (errors.errors[0].startsWith (c.error)) << errors.errors[0];
        }
        else
        {
            EXPECT_TRUE (errors.errors.isEmpty()) << errors.errors.joinIntoString ("\n");
            EXPECT_TRUE (value == c.expected) << juce::JSON::toString (value) << " is not " << juce::JSON::toString (c.expected);
        }
    }
}

class ScriptLimits : public ::testing::TestWithParam<ScriptEngineKind>
{
protected:
    void TearDown() override
    {
        ScriptMemory::setLimit (size_t (512) << 20);
        SuspendableScriptEngine::setBusyQuestionDelay (3000);
    }

    juce::String text (const char* js, const char* lua) const { return GetParam().isLua ? lua : js; }

    ScriptTestHost host;
};

TEST_P (ScriptLimits, AStringBuiltByDoublingIsAskedAboutAtItsLargeAllocations)
{
    // Too few instructions for the interpreter's own checks: only the allocations can ask.
    SuspendableScriptEngine::setBusyQuestionDelay (0);
    int questions = 0;
    host.dialogs.stopBusyScript = [&] { return ++questions > 0; };
    auto engine = GetParam().make (&host);
    RecordingErrorHandler errors;
    engine->setErrorHandler (&errors);
    engine->execute (text ("var s = 'x'; for (var i = 0; i < 24; ++i) s = s + s;", "local s = 'x' for i = 1, 24 do s = s .. s end"));
    EXPECT_GE (questions, 1);
    EXPECT_TRUE (errors.errors.isEmpty()) << errors.errors.joinIntoString ("\n");
    EXPECT_TRUE (engine->isAborted());
}

TEST_P (ScriptLimits, OutgrowingAMemoryLimitNamesTheLineAndTheLimit)
{
    host.dialogs.stopBusyScript = [] { return false; };
    struct Case
    {
        const char* js;
        const char* lua;
        size_t limitDuringRun;
        const char* start; // the line, where the run got as far as a line of the script
        const char* reason;
    };
    const Case cases[] = {
        { "var s = 'x';\nfor (;;) s = s + s;", "local s = 'x'\nwhile true do s = s .. s end", size_t (512) << 20, "run: line 2: ",
          "a single value (a string, the storage of one table or array) may take at most 128 MB" },
        // The limit lowered below what the engine holds already: not even the run's own start gets memory.
        { "var t = [];\nfor (var i = 0; i < 10; ++i) t.push('y' + i);", "local t = {}\nfor i = 1, 10 do t[i] = 'y' .. i end", 100000, "run: ",
          "the script's memory limit of 100000 bytes is reached" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (text (c.js, c.lua));
        auto engine = GetParam().make (&host);
        RecordingErrorHandler errors;
        engine->setErrorHandler (&errors);
        engine->execute (text ("var big = []; for (var i = 0; i < 100000; ++i) big.push('x' + i);", "big = {} for i = 1, 100000 do big[i] = 'x' .. i end"));
        ScriptMemory::setLimit (c.limitDuringRun);
        engine->execute (text (c.js, c.lua));
        ScriptMemory::setLimit (size_t (512) << 20);

        ASSERT_EQ (errors.errors.size(), 1);
        EXPECT_TRUE (errors.errors[0].startsWith (c.start)) << errors.errors[0];
        EXPECT_TRUE (errors.errors[0].endsWith (juce::String (" (") + c.reason + ")")) << errors.errors[0];
        EXPECT_EQ (engine->evaluate (text ("big.length", "return #big")), juce::var (100000)); // nothing lost
    }
}

INSTANTIATE_TEST_SUITE_P (Engines, ScriptLimits, ::testing::ValuesIn (scriptEngineKinds()), [] (const auto& info) { return std::string (info.param.name); });
} // namespace
