// What a hostile script meets: Lua's libraries without what ends the program or switches the
// stop question off, library calls that could loop for years asking the question while they
// work, files that are regular files only, and values that outgrow the memory limits ending
// with a message that names the line and the limit.

#include "scripting/engines/LuaScriptEngine.h"
#include "scripting/engines/ScriptMemory.h"
#include "scripting/tests/LuaTestRun.h"
#include "scripting/tests/ScriptTestHost.h"
#include "scripting/tests/SteppedRunClock.h"
#include "tools/testing/Watchdog.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <span>
#include <thread>

namespace
{
struct LuaCase
{
    const char* code;
    juce::var expected;
    const char* error = ""; // the start of the report it must give instead
};

// Runs each case on an engine of its own: it reports the error the case names, or gives the
// value it expects. `named` fills in the places the texts leave open, `prelude` runs first.
void expectLuaCases (std::span<const LuaCase> cases, const juce::String& prelude = {},
                     const std::function<juce::String (const juce::String&)>& named = [] (const juce::String& text) { return text; })
{
    ScriptTestHost host;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        LuaScriptEngine engine (&host);
        RecordingErrorHandler errors;
        engine.setErrorHandler (&errors);
        const auto value = engine.evaluate (named (prelude) + c.code);
        if (*c.error != 0)
        {
            ASSERT_EQ (errors.errors.size(), 1);
            EXPECT_TRUE (errors.errors[0].startsWith (named (c.error))) << errors.errors[0];
            continue;
        }
        EXPECT_TRUE (errors.errors.isEmpty()) << errors.errors.joinIntoString ("\n");
        const auto expected = c.expected.isString() ? juce::var (named (c.expected.toString())) : c.expected;
        EXPECT_TRUE (value == expected) << juce::JSON::toString (value) << " is not " << juce::JSON::toString (expected);
    }
}

TEST (LuaLibraries, OfferNothingThatEndsTheProgramOrOutrunsTheStopQuestion)
{
    const LuaCase cases[] = {
        // What is withheld says so.
        { "os.exit(1)", {}, "run: line 1: os.exit is not available to scripts" },
        { "os.execute('true')", {}, "run: line 1: os.execute is not available to scripts" },
        { "local f = io.popen('ls')", {}, "run: line 1: io.popen is not available to scripts" },
        { "os.setlocale('C')", {}, "run: line 1: os.setlocale is not available to scripts" },
        { "package.loadlib('libc.so.6', 'exit')", {}, "run: line 1: package.loadlib is not available to scripts" },
        { "debug.sethook()\nwhile true do end", {}, "run: line 1: debug.sethook is not available to scripts" },
        { "return debug.getregistry()", {}, "run: line 1: debug.getregistry is not available to scripts" },
        { "return package.loaded.debug == debug and type(debug.setupvalue)", "function" },
        { "return type(debug.traceback) .. ' ' .. debug.getinfo(1, 'Sl').currentline .. ' ' .. os.date('%Y'):len()", "function 1 4" },
        // No function a script reaches hands out an original the sandbox wrapped: not the
        // matcher a replacement function runs inside, nor the loader a reader runs inside.
        { "local found = 0\nstring.gsub('a', 'a', function()\n  for level = 1, 5 do local i = debug.getinfo(level) if i and i.func then found = found + 1 end end\nend)\nreturn found",
          0 },
        { "local g\nload(function() local i = debug.getinfo(2, 'f') g = i and i.func return nil end)\nreturn g", {} },
        { "return debug.getinfo(coroutine.running(), 1, 'fl').func == nil and debug.getinfo(print, 'f').func == nil and debug.getinfo(1.0).currentline", 1 },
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
    };
    expectLuaCases (cases);
}

TEST (LuaLibraries, CallsThatCouldLoopForYearsAreAskedAboutOrEndAtOnce)
{
    struct Case
    {
        const char* code;
        bool asked; // else it ends before anyone could be asked
        juce::var expected;
    };
    const Case cases[] = {
        { "table.move({}, 1, 2^50, 2)", true, {} },
        { "local t = {} setmetatable(t, { __index = function() return 1 end }) table.move(t, 1, 2^50, 2, {})", true, {} },
        { "local t = setmetatable({}, { __len = function() return 2^50 end }) table.insert(t, 1, 0)", true, {} },
        { "local t = setmetatable({}, { __len = function() return 2^50 end }) table.remove(t, 1)", true, {} },
        { "return string.find(string.rep('a', 3000), '%Z*%Z*%Z*%Z*x')", true, {} },
        { "local s = string.rep('a', 20000)\nreturn s:find('.-.-.-.-b')", true, {} },
        { "return ('x'):rep(20000):gsub('x-x-x-y', '')", true, {} },
        { "for w in string.rep('a', 20000):gmatch('.-.-.-b') do end", true, {} },
        { "return ('x'):gsub('x', function() return string.rep('a', 20000):match('.-.-.-b') end)", true, {} },
        // What a call scans besides its matching: a replacement text, a plain text search.
        { "return string.gsub(('a'):rep(2000), '', ('%0'):rep(100000))", true, {} },
        { "return string.gsub(('a'):rep(2000), '(b*)', ('%1'):rep(100000))", true, {} },
        { "local s = ('a'):rep(2^21) .. 'b' for i = 1, 20 do s:find('ab', 1, true) end", true, {} },
        // The table library in one call: comparisons of long strings, and elements that each
        // take a walk down a chain of __index tables.
        { "local s, t = ('a'):rep(2^20), {} for i = 1, 300 do t[i] = s end table.sort(t)", true, {} },
        { "local t = { ('xy'):rep(1500):byte(1, -1) }\n"
          "for d = 1, 50 do t = setmetatable({}, { __index = t, __len = function() return 3000 end }) end\n"
          "table.sort(t)", true, {} },
        { "local t = { ('xy'):rep(30000):byte(1, -1) } for d = 1, 50 do t = setmetatable({}, { __index = t }) end\n"
          "return table.concat(t, ',', 1, 60000)", true, {} },
        { "local t = { ('xy'):rep(30000):byte(1, -1) } for d = 1, 50 do t = setmetatable({}, { __index = t }) end\n"
          "return select('#', table.unpack(t, 1, 60000))", true, {} },
        // Compiling a text whose cost grows with its square, where no instruction is counted.
        { "return load('return x' .. string.rep(' and x', 10000))", true, {} },
        // Nothing of nothing, and a search that starts near the end only looks there.
        { "return string.rep('', 2^53)", false, "" },
        { "return string.rep('', 1e15, '')", false, "" },
        { "return string.rep('a', 1000000):find('.-.-b', 1000000 - 10)", false, {} },
    };
    // The question comes at a run's tenth check: long after the script's first statement, long
    // before a call that loops for years could end, and later than any call that ends at once.
    const SteppedRunClock clock (10);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        LuaTestRun run (1);
        auto& [errors, host, engine] = run;
        // The script edits the document before its long call.
        const auto value = engine.evaluate (juce::String ("QL:getProject():getTrack(1):getGroupReference(1):getTarget():getNote(1):setLyrics('kept') ") + c.code);
        EXPECT_EQ (host.dialogs.askedToStop.size(), c.asked ? 1 : 0);
        EXPECT_TRUE (errors.errors.isEmpty()) << errors.errors.joinIntoString ("\n"); // the user's stop is no error
        EXPECT_EQ (engine.isAborted(), c.asked);
        EXPECT_TRUE (value == c.expected) << juce::JSON::toString (value);
        EXPECT_EQ (host.mainGroup().getNote (0)->lyrics, "kept");
    }
}

TEST (LuaLibraries, StringsASortComparesCountTowardsTheQuestionTogether)
{
    // No single comparison of these strings scans a megabyte, but every seven (of 150 KB) or
    // twenty-five (of 40 KB, differing at their ends) do: the sort is asked about as often as it
    // scans that much, not only every so many comparisons, and the bytes of comparisons too
    // short to ask about on their own add up. Counted by comparisons alone, the sort would look
    // at the clock some ten times; by the bytes it compares, about a hundred times.
    const char* madeBeforeTheTimedRun[] = {
        "local s = ('a'):rep(150000) t = {} for i = 1, 300 do t[i] = s end",
        "local s = ('a'):rep(40000) t = {} for i = 1, 300 do t[i] = s .. string.char(65 + (i * 7) % 26) end",
    };
    for (const auto* strings : madeBeforeTheTimedRun)
    {
        SCOPED_TRACE (strings);
        LuaTestRun run;
        auto& [errors, host, engine] = run;
        engine.execute (strings);
        const SteppedRunClock clock (40);
        engine.execute ("table.sort(t)");
        EXPECT_EQ (host.dialogs.askedToStop.size(), 1);
        EXPECT_TRUE (errors.errors.isEmpty()) << errors.errors.joinIntoString ("\n");
        EXPECT_TRUE (engine.isAborted());
    }
}

// A FIFO, a device and a directory beside a regular file. A FIFO opened by mistake would
// block the test: a watchdog opens its other end after the bound of an event (and again every
// second after that), and the test fails.
class LuaFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_EQ (::mkfifo (fifo().getFullPathName().toRawUTF8(), 0600), 0);
        ASSERT_TRUE (folder.getChildFile ("mod.lua").replaceWithText ("return 'module'"));
        // Links are followed: to a regular file they open as it does, to a FIFO they are refused.
        ASSERT_EQ (::symlink ("mod.lua", folder.getChildFile ("linked.lua").getFullPathName().toRawUTF8()), 0);
        ASSERT_EQ (::symlink ("pipe.lua", folder.getChildFile ("linkedpipe.lua").getFullPathName().toRawUTF8()), 0);
        watchdog = std::thread ([this] {
            std::unique_lock lock (mutex);
            while (! finished.wait_for (lock, std::chrono::milliseconds (released ? 1000 : ql::testing::eventTimeoutMs), [this] { return done; }))
            {
                released = true;
                for (auto flags : { O_RDONLY | O_NONBLOCK, O_WRONLY | O_NONBLOCK })
                    if (const int fd = ::open (fifo().getFullPathName().toRawUTF8(), flags); fd >= 0)
                        ::close (fd);
            }
        });
    }

    void TearDown() override
    {
        {
            const std::lock_guard lock (mutex);
            done = true;
        }
        finished.notify_one();
        watchdog.join();
        EXPECT_FALSE (released) << "a script blocked on the FIFO";
        folder.deleteRecursively();
    }

    juce::File fifo() const { return folder.getChildFile ("pipe.lua"); }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("lua-files", "");
    std::thread watchdog;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::atomic<bool> released { false };
};

TEST_F (LuaFiles, OnlyRegularFilesAreOpenedLoadedOrRequired)
{
    const LuaCase cases[] = {
        { "return select(2, io.open(fifo))", "io.open: '$fifo' is a FIFO; scripts may open regular files only" },
        { "return select(2, io.open(fifo, 'w'))", "io.open: '$fifo' is a FIFO; scripts may open regular files only" },
        { "return select(2, io.open('/dev/zero'))", "io.open: '/dev/zero' is a device; scripts may open regular files only" },
        { "return select(2, io.open(dir))", "io.open: '$dir' is a directory; scripts may open regular files only" },
        { "return select(2, loadfile(fifo))", "loadfile: '$fifo' is a FIFO; scripts may open regular files only" },
        { "for l in io.lines(fifo) do end", {}, "run: line 1: io.lines: '$fifo' is a FIFO" },
        { "io.input(fifo)", {}, "run: line 1: io.input: '$fifo' is a FIFO" },
        { "io.output(fifo)", {}, "run: line 1: io.output: '$fifo' is a FIFO" },
        { "dofile(fifo)", {}, "run: line 1: dofile: '$fifo' is a FIFO" },
        { "package.path = dir .. '/pipe.lua'\nrequire('x')", {}, "run: line 2: module 'x' not found:\n\tno field package.preload['x']\n\t'$fifo' is a FIFO" },
        { "return select(2, package.searchpath('pipe', dir .. '/?.lua'))", "'$fifo' is a FIFO; scripts may open regular files only" },
        // Regular files still open, load and require as before.
        { "package.path = dir .. '/?.lua'\nreturn require('mod') .. io.open(dir .. '/mod.lua'):read('a'):len() .. #package.searchpath('mod', package.path)",
          juce::String ("module15") + juce::String (folder.getChildFile ("mod.lua").getFullPathName().getNumBytesAsUTF8()) },
        { "return select(2, package.searchpath('none', dir .. '/?.x;' .. dir .. '/?.y'))", "no file '$dir/none.x'\n\tno file '$dir/none.y'" },
        { "package.path = dir .. '/?.lua'\nreturn require('linked') .. io.open(dir .. '/linked.lua'):read('a'):len() .. loadfile(dir .. '/linked.lua')() .. dofile(dir .. '/linked.lua')",
          "module15modulemodule" },
        { "return select(2, io.open(dir .. '/linkedpipe.lua'))", "io.open: '$dir/linkedpipe.lua' is a FIFO; scripts may open regular files only" },
        { "return select(2, package.searchpath('linkedpipe', dir .. '/?.lua'))", "'$dir/linkedpipe.lua' is a FIFO; scripts may open regular files only" },
    };
    expectLuaCases (cases, "local fifo, dir = [[$fifo]], [[$dir]] ", [this] (const juce::String& text)
                    { return text.replace ("$fifo", fifo().getFullPathName()).replace ("$dir", folder.getFullPathName()); });
}

TEST (LuaLibraries, StandardInputIsEmptyAndNeverWaitedFor)
{
    const LuaCase cases[] = {
        { "return io.read()", {} },
        { "return io.read('a')", "" },
        { "return io.read('n', 'l', 1)", {} },
        { "return io.stdin:read('l')", {} },
        { "return io.input():read('L')", {} },
        { "local n = 0 for line in io.lines() do n = n + 1 end return n", 0 },
        { "local n = 0 for line in io.stdin:lines() do n = n + 1 end return n", 0 },
        { "return io.input(io.stdin) == io.stdin and io.read(1)", {} },
        // It stays what it is.
        { "return select(2, io.stdin:close()) .. ' ' .. io.read('a'):len()", "cannot close standard file 0" },
        { "return io.type(io.stdin) .. ' ' .. tostring(io.stdin:seek('end'))", "file 0" },
        // Reached by its name, it is a pipe, refused like any other.
        { "return select(2, io.open('/dev/stdin'))", "io.open: '/dev/stdin' is a FIFO; scripts may open regular files only" },
    };
    // The test's own standard input is a pipe that never delivers: a script that reads it would
    // wait for ever, until the watchdog closes the pipe's other end.
    int pipeEnds[2] = {};
    ASSERT_EQ (::pipe (pipeEnds), 0);
    const int ownInput = ::dup (STDIN_FILENO);
    ASSERT_EQ (::dup2 (pipeEnds[0], STDIN_FILENO), STDIN_FILENO);
    std::atomic<int> writer { pipeEnds[1] };
    const bool waited = ql::testing::neededRescue ([&] { expectLuaCases (cases); }, [&] { ::close (writer.exchange (-1)); });
    EXPECT_FALSE (waited) << "a script waited for the standard input";
    if (const int end = writer.exchange (-1); end >= 0)
        ::close (end);
    ::dup2 (ownInput, STDIN_FILENO);
    ::close (ownInput);
    ::close (pipeEnds[0]);
    std::clearerr (stdin);
}

TEST_F (LuaFiles, EveryWayToCompileALongTextIsAskedAbout)
{
    // A module whose compiling costs the square of its length; each way to compile it is asked
    // about at a run's tenth check, long before it is compiled.
    const auto chain = "return function() return x" + juce::String::repeatedString (" and x", 10000) + " end";
    ASSERT_TRUE (folder.getChildFile ("chain.lua").replaceWithText (chain));
    const char* cases[] = {
        "return loadfile(dir .. '/chain.lua')",
        "return dofile(dir .. '/chain.lua')",
        "package.path = dir .. '/?.lua' return require('chain')",
        "return load(io.open(dir .. '/chain.lua'):read('a'))",
        "local text = io.open(dir .. '/chain.lua'):read('a') return load(function() local piece = text text = nil return piece end)",
    };
    const SteppedRunClock clock (10);
    for (const auto* code : cases)
    {
        SCOPED_TRACE (code);
        LuaTestRun run;
        auto& [errors, host, engine] = run;
        engine.execute (juce::String ("local dir = [[") + folder.getFullPathName() + "]] " + code);
        EXPECT_EQ (host.dialogs.askedToStop.size(), 1);
        EXPECT_TRUE (errors.errors.isEmpty()) << errors.errors.joinIntoString ("\n"); // the user's stop is no error
        EXPECT_TRUE (engine.isAborted());
    }
}

class ScriptLimits : public ::testing::TestWithParam<ScriptEngineKind>
{
protected:
    void TearDown() override
    {
        ScriptMemory::setLimit (size_t (512) << 20);
    }

    juce::String text (const char* js, const char* lua) const { return GetParam().isLua ? lua : js; }

    ScriptTestHost host;
};

TEST_P (ScriptLimits, AStringBuiltByDoublingIsAskedAboutAtItsLargeAllocations)
{
    // Too few instructions for the interpreter's own checks: only the allocations can ask.
    const SteppedRunClock clock (0);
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
        // The limit lowered below what the engine holds already: not even compiling the text gets memory.
        { "var t = [];\nfor (var i = 0; i < 10; ++i) t.push('y' + i);", "local t = {}\nfor i = 1, 10 do t[i] = 'y' .. i end", 100000, "compile: ",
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

TEST_P (ScriptLimits, AnErrorsTextIsCutToWhatABoxShowsWithAWordSayingSo)
{
    // Each text is a megabyte of x, made inside the run; what reaches the report is the start of
    // it, taken from the interpreter no further than the cut.
    struct Case
    {
        bool isLua;
        const char* code;
        const char* start;
    };
    const Case cases[] = {
        { false, "throw 'x'.repeat(1 << 20);", "run: xxx" },
        { false, "throw new Error('x'.repeat(1 << 20));", "run: line 1: Error: xxx" },
        { false, "throw { toString: function () { return 'x'.repeat(1 << 20); } };", "run: xxx" },
        { false, "throw Object.defineProperty({}, 'toString', { get: function () { return function () { return 'x'.repeat(1 << 20); }; } });", "run: xxx" },
        { false, "Error.prototype.toString = function () { return 'x'.repeat(1 << 20); };\nnull.x;", "run: line 2: xxx" },
        { true, "error(('x'):rep(1 << 20))", "run: line 1: xxx" },
        { true, "error(tostring(setmetatable({}, { __tostring = function() return ('x'):rep(1 << 20) end })))", "run: line 1: xxx" },
    };
    for (const auto& c : cases)
    {
        if (c.isLua != GetParam().isLua)
            continue;
        SCOPED_TRACE (c.code);
        auto engine = GetParam().make (&host);
        RecordingErrorHandler errors;
        engine->setErrorHandler (&errors);
        engine->execute (c.code);
        ASSERT_EQ (errors.errors.size(), 1);
        const auto& report = errors.errors[0];
        EXPECT_TRUE (report.startsWith (c.start)) << report.substring (0, 100);
        EXPECT_LE (report.getNumBytesAsUTF8(), ScriptEngine::longestErrorText + 100);
        EXPECT_TRUE (report.endsWith ("bytes]")) << report.substring (report.length() - 100);
    }
    // Lua names the token of a compile error, as long as the script's text makes it.
    if (GetParam().isLua)
    {
        auto engine = GetParam().make (&host);
        RecordingErrorHandler errors;
        engine->setErrorHandler (&errors);
        engine->execute ("local s = 'unfinished" + juce::String::repeatedString ("x", 1 << 20));
        ASSERT_EQ (errors.errors.size(), 1);
        EXPECT_TRUE (errors.errors[0].startsWith ("compile: line 1: unfinished string near")) << errors.errors[0].substring (0, 100);
        EXPECT_LE (errors.errors[0].getNumBytesAsUTF8(), ScriptEngine::longestErrorText + 100);
    }
}

// A chain whose compiling costs the square of its length in each language: Lua's parser walks
// the jump list of every `and` at the next one, Duktape folds every constant string again.
juce::String longChainFunction (bool isLua, int links)
{
    juce::String text (isLua ? "function f() return x" : "function f() { return 'a'");
    text.preallocateBytes ((size_t) links * 8 + 32);
    for (int i = 0; i < links; ++i)
        text << (isLua ? " and x" : " + 'a'");
    return text + (isLua ? " end" : "; }");
}

TEST_P (ScriptLimits, CompilingALongTextIsAskedAboutAndStopsWhenTheUserSaysSo)
{
    for (const bool stop : { true, false })
    {
        SCOPED_TRACE (stop ? "stopped" : "kept running");
        // Asked long before the text is compiled; the function is never called, so only
        // compiling can meet the question.
        const SteppedRunClock clock (20);
        host.dialogs.askedToStop.clear();
        host.dialogs.stopBusyScript = [stop] { return stop; };
        auto engine = GetParam().make (&host);
        RecordingErrorHandler errors;
        engine->setErrorHandler (&errors);
        engine->execute (longChainFunction (GetParam().isLua, 10000));
        EXPECT_GE (host.dialogs.askedToStop.size(), 1);
        EXPECT_TRUE (errors.errors.isEmpty()) << errors.errors.joinIntoString ("\n"); // the user's stop is no error
        EXPECT_EQ (engine->isAborted(), stop);
        EXPECT_EQ (engine->wasStoppedByUser(), stop);
        host.dialogs.stopBusyScript = [] { return false; };
        EXPECT_EQ (engine->evaluate (text ("typeof f", "return type(f)")), juce::var (stop ? text ("undefined", "nil") : juce::String ("function")));
    }
}

INSTANTIATE_TEST_SUITE_P (Engines, ScriptLimits, ::testing::ValuesIn (scriptEngineKinds()), [] (const auto& info) { return std::string (info.param.name); });
} // namespace
