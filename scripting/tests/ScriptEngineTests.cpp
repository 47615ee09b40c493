// The script engines against one table of small scripts, each written in ECMAScript and in
// Lua: the same results on every engine, errors reported alike, blocking dialogs that resume,
// and endless scripts stopped from the interface with the document whole.

#include "model/Note.h"
#include "model/NoteGroup.h"
#include "scripting/engines/JUCEJavascriptScriptEngine.h"
#include "scripting/engines/ScriptMemory.h"
#include "scripting/tests/ScriptTestHost.h"
#include "scripting/tests/SteppedRunClock.h"
#include "tools/testing/MessageLoop.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// One script in both languages; `expected` is the value of its last expression.
struct Case
{
    // Source for the ECMAScript engines; both texts may hold $NOTE, which withNote replaces with
    // the path to the first note in the language being run.
    const char* js;
    const char* lua;
    juce::var expected;
    // Left empty, the case is checked by value; any text here switches the check to the error
    // report and leaves `expected` unused.
    const char* error = ""; // the report it must give instead
};

// Script indices start at 0 in ECMAScript and at 1 in Lua, so getNote(0) here and getNote(1) below
// reach the same note, the one that note (0) returns in C++.
constexpr auto firstNoteJs = "QL.getProject().getTrack(0).getGroupReference(0).getTarget().getNote(0)";
constexpr auto firstNoteLua = "QL:getProject():getTrack(1):getGroupReference(1):getTarget():getNote(1)";

// Replaces every $NOTE in the pattern, so a script may name the note several times. Each
// occurrence walks the whole path again from the project when it runs.
juce::String withNote (const char* pattern, bool lua)
{
    return juce::String (pattern).replace ("$NOTE", lua ? firstNoteLua : firstNoteJs);
}

// Every test below runs once for each engine kind, with a new host, error handler and engine each
// time, so no edit or abort carries over from one test to the next.
class ScriptEngines : public ::testing::TestWithParam<ScriptEngineKind>
{
protected:
    // The group gets three notes, which is where the "size = 3" in the expected getNote errors
    // comes from. The handler is attached before a script runs, so that compile errors are caught
    // too.
    void SetUp() override
    {
        host.fillMainGroup (3);
        engine = GetParam().make (&host);
        engine->setErrorHandler (&handler);
    }

    // Picks the script for the engine under test and fills in $NOTE with the path of the same
    // language. A pattern without $NOTE comes back unchanged.
    juce::String text (const char* js, const char* lua) const { return withNote (GetParam().isLua ? lua : js, GetParam().isLua); }

    // Reads the model directly and counts from 0 whatever the script language, so checks through
    // it do not depend on how an engine converts values.
    Note& note (int i) { return *host.mainGroup().getNote (i); }

    // The order of these members matters: the engine is given pointers to the host and the
    // handler, and as the last member it is destroyed first, while both still exist.
    ScriptTestHost host;
    RecordingErrorHandler handler;
    std::unique_ptr<SuspendableScriptEngine> engine;
};

TEST_P (ScriptEngines, SmallScriptsGiveTheSameResultsOnEveryEngine)
{
    // Two results of rounding are easy to break. A half goes up, not away from zero: -5 / 2 is
    // -2.5 and gives -2, and -250 / 100 is -2.5 as well, giving -2 * 100 = -200. Black keys repeat
    // every 12 pitches below zero too: -2 counts as 10, a black key. A quarter is 705600000
    // blicks, so 0.5 of it is 352800000. The error texts name the index as the script passed it,
    // so getNote(4) reports 4 in both languages although it means different positions.
    const Case cases[] = {
        { "QL.quarter2Blick(0.5)", "return QL:quarter2Blick(0.5)", (juce::int64) 352800000 },
        { "QL.quarter2Blick(-0.3)", "return QL:quarter2Blick(-0.3)", (juce::int64) -211680000 },
        { "QL.blickRoundDiv(-5, 2)", "return QL:blickRoundDiv(-5, 2)", -2 },
        { "QL.blickRoundTo(-250, 100)", "return QL:blickRoundTo(-250, 100)", -200 },
        { "QL.blick2Seconds(705600000, 120)", "return QL:blick2Seconds(705600000, 120)", 0.5 },
        { "QL.freq2Pitch(880)", "return QL:freq2Pitch(880)", 81.0 },
        { "QL.blackKey(61)", "return QL:blackKey(61)", true },
        { "QL.blackKey(60)", "return QL:blackKey(60)", false },
        { "QL.blackKey(-2)", "return QL:blackKey(-2)", true },
        { "QL.QUARTER * 4", "return QL.QUARTER * 4", (juce::int64) 2822400000 },
        { "$NOTE.getIndexInParent()", "return $NOTE:getIndexInParent() - 1", 0 },
        { "$NOTE.getLyrics() + '/' + $NOTE.getMusicalType()", "return $NOTE:getLyrics() .. '/' .. $NOTE:getMusicalType()", "n0/sing" },
        { "var n = QL.create('Note'); n.setPitch(72); n.getPitch() + (n.isMemoryManaged() ? 1000 : 0)",
          "local n = QL:create('Note'); n:setPitch(72); return n:getPitch() + (n:isMemoryManaged() and 1000 or 0)", 1072 },
        { "QL.create('Note').getAttributes().dur.length", "return #QL:create('Note'):getAttributes().dur", 0 },
        { "QL.getHostInfo().hostVersionNumber", "return QL:getHostInfo().hostVersionNumber", 67840 },
        { "QL.getProject().getParent() === undefined", "return QL:getProject():getParent() == nil", true },
        { "QL.blackKey()", "return QL:blackKey()", {}, "invocation: blackKey: 1 argument(s) expected, got 0." },
        { "QL.blickRoundTo(7, 0)", "return QL:blickRoundTo(7, 0)", {}, "invocation: blickRoundTo: the divisor must not be zero." },
        { "QL.create('Automation')", "return QL:create('Automation')", {}, "invocation: __create__: 1 argument(s) expected, got 0." },
        { "QL.create('Bogus')", "return QL:create('Bogus')", {}, "invocation: __create__: unknown object type 'Bogus'." },
        { "$NOTE.getParent().getNote(4)", "return $NOTE:getParent():getNote(4)", {}, "invocation: getNote: out-of-bound access (index = 4, size = 3)." },
        { "$NOTE.setPitch(128)", "return $NOTE:setPitch(128)", {}, "invocation: setPitch: the pitch must be in the range [0, 127]." },
        // Numbers no field can hold are refused where they enter, never converted.
        { "QL.blickRoundDiv(-9223372036854775808, -1)", "return QL:blickRoundDiv(math.mininteger, -1)", {},
          "invocation: blickRoundDiv: argument 0 must lie between -9007199254740992 and 9007199254740992." },
        { "QL.blickRoundTo(1, 9223372036854775807)", "return QL:blickRoundTo(1, math.maxinteger)", {},
          "invocation: blickRoundTo: argument 1 must lie between -9007199254740992 and 9007199254740992." },
        { "QL.quarter2Blick(NaN)", "return QL:quarter2Blick(0/0)", {}, "invocation: quarter2Blick: argument 0 must be a finite number." },
        { "QL.quarter2Blick(1e300)", "return QL:quarter2Blick(1e300)", {}, "invocation: quarter2Blick: the result lies outside the blick range; give a smaller value." },
        { "QL.seconds2Blick(1e300, 120)", "return QL:seconds2Blick(1e300, 120)", {}, "invocation: seconds2Blick: the result lies outside the blick range; give a smaller value." },
        { "QL.blick2Seconds(Infinity, 120)", "return QL:blick2Seconds(math.huge, 120)", {},
          "invocation: blick2Seconds: argument 0 must lie between -9007199254740992 and 9007199254740992." },
        { "$NOTE.setOnset(1e300)", "return $NOTE:setOnset(math.maxinteger)", {},
          "invocation: setOnset: argument 0 must lie between -9007199254740992 and 9007199254740992." },
        { "$NOTE.setAttributes({dF0Vbr: NaN})", "return $NOTE:setAttributes({dF0Vbr = 0/0})", {},
          "invocation: setAttributes: the attribute 'dF0Vbr' must be a finite number." },
        { "$NOTE.getParent().getNote(-2147483648)", "return $NOTE:getParent():getNote(-2147483648)", {},
          "invocation: getNote: out-of-bound access (index = -2147483648, size = 3)." },
        { "$NOTE.getParent().getNote(2147483647)", "return $NOTE:getParent():getNote(2147483647)", {},
          "invocation: getNote: out-of-bound access (index = 2147483647, size = 3)." },
        { "QL.freq2Pitch(1e300)", "return QL:freq2Pitch(1e300)", {}, "invocation: freq2Pitch: argument 0 must be a finite number within single precision." },
        { "$NOTE.getParent().getNote(1e300)", "return $NOTE:getParent():getNote(1e300)", {},
          "invocation: getNote: argument 0 must lie between -2147483648 and 2147483647." },
        { "QL.showCustomDialogAsync({widgets: [{type: 'TextArea', name: 'notes', height: 1e300}]}, function() {})",
          "return QL:showCustomDialogAsync({widgets = {{type = 'TextArea', name = 'notes', height = 1e300}}}, function() end)", {},
          "invocation: showCustomDialogAsync: widget 0 ('notes'): the height must lie between 0 and 2000." },
    };

    for (const auto& c : cases)
    {
        const auto code = text (c.js, c.lua);
        SCOPED_TRACE (code);
        // An error leaves an engine aborted, so each case gets its own engine and handler. The
        // host is shared: a case that edited a note would be seen by the cases after it.
        auto fresh = GetParam().make (&host);
        RecordingErrorHandler errors;
        fresh->setErrorHandler (&errors);
        const auto value = fresh->evaluate (code);
        if (*c.error != 0)
        {
            // The reports are joined before comparing, so a second report fails the case just as a
            // wrong text does.
            EXPECT_EQ (errors.errors.joinIntoString ("\n"), c.error);
            EXPECT_TRUE (fresh->isAborted());
        }
        else
        {
            EXPECT_TRUE (errors.errors.isEmpty()) << errors.errors.joinIntoString ("\n");
            // juce::var compares numbers by value, not by type, so an engine that hands back 81 as
            // an integer and one that hands back 81.0 both pass.
            EXPECT_TRUE (value == c.expected) << juce::JSON::toString (value) << " is not " << juce::JSON::toString (c.expected);
        }
    }
}

TEST_P (ScriptEngines, MethodMisuseAndCompileErrorsAreReported)
{
    // Taking getProject out of QL loses the object it belongs to, so the call of f on the second
    // line has nothing to act on. The first line is there to make the reported line differ from 1.
    engine->execute (text ("var x = 1;\nvar f = QL.getProject; f();", "local x = 1\nlocal f = QL.getProject; f()"));
    ASSERT_EQ (handler.errors.size(), 1);
    EXPECT_TRUE (handler.errors[0].startsWith ("run: ") && handler.errors[0].contains ("Calling a method without the object."));
    EXPECT_TRUE (handler.errors[0].startsWith ("run: line 2: ")) << handler.errors[0]; // the script line, alike in both
    EXPECT_TRUE (handler.errors[0].contains (GetParam().isLua ? "QL:getProject()" : "QL.getProject()")) << handler.errors[0]; // what to do
    EXPECT_TRUE (engine->isAborted());

    // The same engine is used on purpose. It is still aborted from the run above, so isAborted()
    // being false afterwards shows that the state is cleared even when the new text does not
    // compile. The handler keeps both reports, so this one is at index 1.
    engine->execute (text ("var = ;", "local = "));
    ASSERT_EQ (handler.errors.size(), 2);
    EXPECT_TRUE (handler.errors[1].startsWith ("compile: line 1: ")) << handler.errors[1];
    EXPECT_FALSE (engine->isAborted()); // a compile error leaves the engine usable
}

TEST_P (ScriptEngines, AnInvocationErrorRecordsWhereTheScriptCalledFromAndEndsTheRun)
{
    engine->execute (text ("function rename() {\n  QL.getProject().getTrack(5);\n  $NOTE.setLyrics('after');\n}\nrename();",
                           "local function rename()\n  QL:getProject():getTrack(5)\n  $NOTE:setLyrics('after')\nend\nrename()"));
    EXPECT_EQ (handler.errors.joinIntoString ("\n"), "invocation: getTrack: out-of-bound access (index = 5, size = 1).");
    EXPECT_EQ (handler.lastLine, 2);
    EXPECT_TRUE (handler.lastFunction.contains ("rename"));
    EXPECT_TRUE (engine->isAborted());
    EXPECT_EQ (note (0).lyrics, "n0");
}

TEST_P (ScriptEngines, ABlockingDialogSuspendsTheScriptUntilItsAnswerAndHoldsCallbacksMeanwhile)
{
    // Closes off whatever was edited before, so that the single undo at the end takes back the
    // script's edits and nothing older.
    host.undo.beginNewTransaction();
    // The callback reads the lyric only when it runs. Phonemes of "yes" therefore prove that it
    // ran after the last line of the script; run any earlier, it would have copied "n0".
    engine->execute (text ("var n = $NOTE;\nQL.setTimeout(0, function() { n.setPhonemes(n.getLyrics()); });\n"
                           "var answer = QL.showOkCancelBox('Rename', 'Sure?');\nn.setLyrics(answer ? 'yes' : 'no');",
                           "local n = $NOTE\nQL:setTimeout(0, function() n:setPhonemes(n:getLyrics()) end)\n"
                           "local answer = QL:showOkCancelBox('Rename', 'Sure?')\nn:setLyrics(answer and 'yes' or 'no')"));
    ASSERT_TRUE (handler.errors.isEmpty()) << handler.errors.joinIntoString ("\n");
    EXPECT_EQ (host.dialogs.shown, juce::StringArray ("okCancel: Rename | Sure?"));
    EXPECT_TRUE (engine->isSuspended());

    // The timer fires while the dialog is open: it waits for the suspended run.
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return engine->getNumHeldCallbacks() == 1; }));
    EXPECT_EQ (note (0).lyrics, "n0");
    EXPECT_EQ (note (0).phonemes, "");

    // The answer 1 means OK. Closing resumes the script and then runs the held callback before it
    // returns, which is why the checks follow without running the message loop.
    host.dialogs.close (1);
    EXPECT_FALSE (engine->isSuspended());
    EXPECT_EQ (note (0).lyrics, "yes");
    EXPECT_EQ (note (0).phonemes, "yes"); // the held callback ran after the run it waited for
    EXPECT_TRUE (handler.errors.isEmpty()) << handler.errors.joinIntoString ("\n");

    // One undo reverts both the lyric set after the dialog and the phonemes set by the held
    // callback, so the wait in between must not split the undo step.
    host.undo.undo();
    EXPECT_EQ (note (0).lyrics, "n0");
    EXPECT_EQ (note (0).phonemes, "");
}

TEST_P (ScriptEngines, ADialogAnsweredAtOnceAndOneAnsweredAfterTheEngineWentAreBothHarmless)
{
    // A queued answer is given as soon as the box is shown, so the script never has to wait. For
    // this box the answer 2 reaches the script as the text "no".
    host.dialogs.queued.push_back (2);
    engine->execute (text ("$NOTE.setLyrics(QL.showYesNoCancelBox('Keep', 'Keep it?'));", "$NOTE:setLyrics(QL:showYesNoCancelBox('Keep', 'Keep it?'))"));
    EXPECT_EQ (note (0).lyrics, "no");
    EXPECT_FALSE (engine->isSuspended());

    engine->execute (text ("$NOTE.setLyrics(QL.showInputBox('Name', 'Lyric:', 'la'));", "$NOTE:setLyrics(QL:showInputBox('Name', 'Lyric:', 'la'))"));
    EXPECT_TRUE (engine->isSuspended());
    // Index 1, because the box that was answered at once is recorded in the list too.
    EXPECT_EQ (host.dialogs.shown[1], "input: Name | Lyric: | la");
    engine.reset(); // a suspended run is unwound, never dropped with its stack
    // The answer comes when there is no script left to resume. The lyric staying "no" shows that
    // neither this call nor the unwinding before it ran the pending setLyrics.
    host.dialogs.close ("late");
    EXPECT_EQ (note (0).lyrics, "no");
}

TEST_P (ScriptEngines, AnEndlessScriptIsStoppedFromTheInterfaceAndItsEditsUndoAsOneStep)
{
    const SteppedRunClock clock (50);
    // The second script catches errors inside an endless loop. A stop raised as an ordinary script
    // error would be swallowed there and the loop would start again, so the stop has to get past
    // try and pcall.
    const Case endless[] = {
        { "var n = $NOTE; for (var i = 0; ; ++i) n.setLyrics('x' + i);", "local n = $NOTE; local i = 0; while true do n:setLyrics('x' .. i); i = i + 1 end", {} },
        { "var n = $NOTE; for (;;) { try { for (;;) n.setPitch(61); } catch (e) {} }",
          "local n = $NOTE; while true do pcall(function() while true do n:setPitch(61) end end) end", {} },
    };
    // The user lets the script run on until it has edited the note, however late a loaded machine
    // got it going, then says stop: no question comes after that.
    const auto edited = [this] { return note (0).lyrics != "n0" || note (0).pitch == 61; };
    std::vector<bool> answers;
    // Notes each answer as well as giving it. Once the note is edited it stays edited, so a
    // question asked after the stop would add a second true and fail the count below.
    host.dialogs.stopBusyScript = [&] {
        answers.push_back (edited());
        return answers.back();
    };
    for (const auto& c : endless)
    {
        SCOPED_TRACE (c.js);
        answers.clear();
        host.undo.beginNewTransaction();
        engine->execute (text (c.js, c.lua));
        EXPECT_EQ (std::count (answers.begin(), answers.end(), true), 1) << "asked until the user said stop, never after";
        EXPECT_TRUE (engine->isAborted());
        EXPECT_TRUE (handler.errors.isEmpty()) << handler.errors.joinIntoString ("\n"); // the user's stop is no error
        // The script is cut off at an arbitrary point, possibly within an edit. An edit left open
        // on the group would show here as a count above 0.
        EXPECT_EQ (host.mainGroup().getOpenEditCount(), 0);
        EXPECT_TRUE (edited());

        // Besides checking the undo, this brings the note back to "n0" and 60, so that edited()
        // starts as false for the next script.
        host.undo.undo();
        EXPECT_EQ (note (0).lyrics, "n0");
        EXPECT_EQ (note (0).pitch, 60);
    }
    // The previous function refers to `answers`, a local that is gone when the fixture destroys
    // the engine. One without captures takes its place.
    host.dialogs.stopBusyScript = [] { return true; };
}

TEST_P (ScriptEngines, TextRunWhileTheStopQuestionIsUpLeavesTheRunningScriptAlone)
{
    // The script's command performed again while its stop question is up: nothing more runs
    // in the engine, and the running script keeps its context until the user's answer ends it.
    auto clock = std::make_unique<SteppedRunClock> (50);
    // Starts as text, so that a question that never came can be told from an evaluate that was
    // refused: only the refusal leaves it void.
    juce::var during { "not asked" };
    host.dialogs.stopBusyScript = [&] {
        // Both calls enter the engine from within its own running script. If either ran, the lyric
        // would become "again" or `during` would hold 2.
        engine->execute (text ("$NOTE.setLyrics('again')", "$NOTE:setLyrics('again')"));
        during = engine->evaluate (text ("2", "return 2"));
        return true;
    };
    engine->execute (text ("for (;;) {}", "while true do end"));
    host.dialogs.stopBusyScript = [] { return true; };
    // The evaluate at the end must run under the normal clock, with no stop question brought on by
    // the stepped one.
    clock.reset();

    EXPECT_TRUE (during.isVoid()) << during.toString().toStdString();
    EXPECT_EQ (note (0).lyrics, "n0");
    EXPECT_TRUE (engine->isAborted());
    EXPECT_TRUE (handler.errors.isEmpty()) << handler.errors.joinIntoString ("\n");
    EXPECT_EQ (engine->evaluate (text ("6 * 7", "return 6 * 7")), juce::var (42)); // and it runs again after
}

TEST_P (ScriptEngines, AScriptThatOpensBoxAfterBoxIsStoppedFromOneOfItsBoxes)
{
    auto clock = std::make_unique<SteppedRunClock> (50);
    // The busy question may come between the boxes: the user lets the script go on, so that only
    // a box can stop it.
    host.dialogs.stopBusyScript = [] { return false; };
    host.undo.beginNewTransaction();
    // Each box suspends the script, and closing it lets the script write the next lyric and open
    // the next box. The loop below plays the user, with its count as a bound so that the test ends
    // even if no box ever offers to stop.
    engine->execute (text ("var n = $NOTE; for (var i = 0; ; ++i) { n.setLyrics('box ' + i); QL.showMessageBox('Box', '' + i); }",
                           "local n = $NOTE local i = 0 while true do n:setLyrics('box ' .. i) QL:showMessageBox('Box', tostring(i)) i = i + 1 end"));
    // The user closes box after box, as Escape does, until one offers to stop the script.
    for (int closed = 0; closed < 200000 && engine->isSuspended() && ! host.dialogs.offersStop(); ++closed)
        host.dialogs.close (0);
    clock.reset();
    host.dialogs.stopBusyScript = [] { return true; };
    // Separates a box that offers the stop from the loop's other ways to end: the count running
    // out, or the script no longer being suspended.
    ASSERT_TRUE (host.dialogs.offersStop());

    const auto boxes = host.dialogs.shown.size();
    host.dialogs.pressStop();
    EXPECT_TRUE (engine->isAborted());
    EXPECT_EQ (host.dialogs.shown.size(), boxes); // no box after it
    EXPECT_TRUE (handler.errors.isEmpty()) << handler.errors.joinIntoString ("\n");
    EXPECT_TRUE (note (0).lyrics.startsWith ("box "));
    // The undo step belongs to the host, so it must still work once the engine is gone. It takes
    // back the edits made between all the boxes at once.
    engine.reset();
    host.undo.undo();
    EXPECT_EQ (note (0).lyrics, "n0");
}

TEST_P (ScriptEngines, AScriptHasAFewDialogsOpenAtOnceNeverThousands)
{
    // The async form does not suspend, so the loop would go on to open 20000 boxes. The ninth call
    // is refused, and as an invocation error it ends the run, which leaves 8 boxes and a single
    // report.
    engine->execute (text ("for (var i = 0; i < 20000; ++i) QL.showMessageBoxAsync('Box', '' + i);", "for i = 1, 20000 do QL:showMessageBoxAsync('Box', tostring(i)) end"));
    EXPECT_EQ (host.dialogs.shown.size(), 8);
    EXPECT_EQ (handler.errors.joinIntoString ("\n"),
               "invocation: showMessageBoxAsync: at most 8 of the script's dialogs may be open at once; wait for their answers first.");

    while (! host.dialogs.open.empty()) // answered, they make room again
        host.dialogs.close (0);
    engine->execute (text ("QL.showOkCancelBoxAsync('Again', 'Sure?', function(ok) {});", "QL:showOkCancelBoxAsync('Again', 'Sure?', function(ok) end)"));
    // The list of shown boxes is never shortened by closing, so the first box after the 8 is at
    // index 8.
    EXPECT_EQ (host.dialogs.shown[8], "okCancel: Again | Sure?");
}

TEST_P (ScriptEngines, HostileScriptsEndAtTheStopQuestionOrTheMemoryLimitAndTheEngineLivesOn)
{
    // How each run must end: the user said stop at the question (no error), the engine's memory
    // limit refused it (an out-of-memory error), or either, whichever comes first.
    enum Ending { stopped, outOfMemory, either };
    struct Hostile
    {
        const char* js;
        Ending jsEnding;
        const char* lua;
        Ending luaEnding;
    };
    // These scripts spend their time inside the engine's library or in finalizers, not in plain
    // script loops. The doubling string may end either way: 26 doublings make 2^26 characters,
    // which is 64 MiB, unless the question comes first. In Lua a metatable needs a __gc field when
    // it is set for the object to be finalized at all, hence the placeholder true that is replaced
    // later.
    const Hostile cases[] = {
        { "/^(a+)+$/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab')", stopped,
          "setmetatable({}, {__gc = function() while true do end end}); collectgarbage()", stopped },
        { "new Array(1e9).join('x')", stopped, "return string.rep('x', 1e9)", outOfMemory },
        { "var s = 'x'; for (;;) s = s + s;", either, "local s = 'x' while true do s = s .. s end", either },
        { "var o = {}; Duktape.fin(o, function() { for (;;) {} }); o = null; Duktape.gc();", stopped,
          "local mt = {__gc = true}; local t = setmetatable({}, mt); mt.__gc = function() while true do end end; t = nil; collectgarbage()", stopped },
    };
    const SteppedRunClock clock (50);
    // 64 * 2^20 = 67108864 bytes, low enough for one string of 1e9 characters to be refused
    // outright. The limit is not tied to one engine, so it has to be put back at the end of the
    // test.
    ScriptMemory::setLimit (size_t (64) << 20);
    int questions = 0;
    // Always answers stop; the comparison is just a way to count the question in the same
    // expression.
    host.dialogs.stopBusyScript = [&] { return ++questions > 0; };
    for (const auto& c : cases)
    {
        const auto lua = GetParam().isLua;
        SCOPED_TRACE (lua ? c.lua : c.js);
        questions = 0;
        auto fresh = GetParam().make (&host);
        RecordingErrorHandler errors;
        fresh->setErrorHandler (&errors);
        fresh->execute (lua ? c.lua : c.js);

        const auto ending = lua ? c.luaEnding : c.jsEnding;
        // A stop by the user reports nothing, so a question together with an error does not count
        // as a stop.
        const bool wasStopped = questions > 0 && errors.errors.isEmpty();
        // The two texts are the wordings of the different script runtimes for a failed allocation.
        const bool ranOutOfMemory = errors.errors.size() == 1
                                    && (errors.errors[0].contains ("not enough memory") || errors.errors[0].contains ("alloc failed"));
        EXPECT_TRUE (ending == stopped ? wasStopped : ending == outOfMemory ? ranOutOfMemory : wasStopped || ranOutOfMemory)
            << questions << " question(s); " << errors.errors.joinIntoString ("\n");
        EXPECT_TRUE (fresh->isAborted());

        // The engine, and the studio around it, go on working.
        host.dialogs.stopBusyScript = [] { return false; };
        // The stepped clock is still in place here, so a question may come during this small
        // script too. It is answered with "go on" for that reason, and the counting answer returns
        // afterwards.
        EXPECT_EQ (fresh->evaluate (lua ? "return 6 * 7" : "6 * 7"), juce::var (42));
        host.dialogs.stopBusyScript = [&] { return ++questions > 0; };
    }

    // A finalizer that never ends must not hold up closing the engine either, nor ask.
    auto closing = GetParam().make (&host);
    // The object is kept in a global, so it is still reachable when the script ends and its
    // finalizer is first due when the engine closes.
    closing->execute (GetParam().isLua ? "kept = setmetatable({}, {__gc = true}); getmetatable(kept).__gc = function() while true do end end"
                                       : "var kept = {}; Duktape.fin(kept, function() { for (;;) {} });");
    // Counting starts again after the script has finished, so that only questions asked during the
    // closing are seen.
    questions = 0;
    closing.reset();
    EXPECT_EQ (questions, 0);

    // The counting function refers to the local `questions`, so it must not stay in the host
    // beyond this test.
    host.dialogs.stopBusyScript = [] { return true; };
    ScriptMemory::setLimit (size_t (512) << 20);
}

TEST_P (ScriptEngines, NonAsciiTextCrossesTheEngineWhole)
{
    // Holds characters of two, three and four UTF-8 bytes, so a conversion that handles only the
    // shorter ones would be noticed.
    const auto lyric = juce::String::fromUTF8 ("d\xc3\xa9j\xc3\xa0 \xe6\xad\x8c \xf0\x9d\x84\x9e");
    // The search for LYRIC respects case, so setLyrics and getLyrics are left alone. The text then
    // crosses into the engine as source and comes back as a result, and the model is checked
    // separately below.
    const auto code = text ("$NOTE.setLyrics('LYRIC'); $NOTE.getLyrics()", "$NOTE:setLyrics('LYRIC'); return $NOTE:getLyrics()").replace ("LYRIC", lyric);
    EXPECT_EQ (engine->evaluate (code).toString(), lyric);
    EXPECT_TRUE (handler.errors.isEmpty()) << handler.errors.joinIntoString ("\n");
    EXPECT_EQ (note (0).lyrics, lyric);
}

TEST_P (ScriptEngines, ABlockingDialogInsideALuaCoroutineIsRefusedBeforeItShows)
{
    if (! GetParam().isLua)
        GTEST_SKIP() << "ECMAScript has no coroutines";
    // The dialog is called from a coroutine the script made itself. The refusal has to come before
    // the box is shown, or a box would be left open with no script able to take its answer.
    engine->execute ("coroutine.wrap(function() QL:showMessageBox('Title', 'inside') end)()");
    EXPECT_TRUE (host.dialogs.shown.isEmpty()) << host.dialogs.shown.joinIntoString ("\n");
    EXPECT_EQ (handler.errors.joinIntoString ("\n"),
               "invocation: showMessageBox: a blocking dialog cannot wait inside a coroutine of the script or a call of its library (such as a "
               "sort's order function); call it outside them or use its Async form.");
    EXPECT_EQ (handler.lastLine, 1);
}

TEST_P (ScriptEngines, FinishLetsTheRunGoOnToItsEndButNothingLater)
{
    // Finishing is not an abort in the middle: setLyrics on the same line still runs. The timer is
    // set after finish() and must never fire, though isAborted() is already true and no error is
    // reported.
    engine->execute (text ("QL.finish(); QL.setTimeout(0, function() { $NOTE.setLyrics('later'); }); $NOTE.setLyrics('after finish');",
                           "QL:finish(); QL:setTimeout(0, function() $NOTE:setLyrics('later') end); $NOTE:setLyrics('after finish')"));
    EXPECT_TRUE (engine->isAborted());
    EXPECT_TRUE (handler.errors.isEmpty()) << handler.errors.joinIntoString ("\n");
    EXPECT_EQ (note (0).lyrics, "after finish");
    bool laterTimerFired = false; // due after the script's timer
    // That something does not happen can only be checked by waiting past the moment it was due, so
    // this later timer marks that moment.
    juce::Timer::callAfterDelay (1, [&] { laterTimerFired = true; });
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return laterTimerFired; }));
    EXPECT_EQ (note (0).lyrics, "after finish");
}

TEST_P (ScriptEngines, ValuesThatContainThemselvesConvertWithoutEndlessRecursion)
{
    engine->execute (text ("var a = [1]; a.push(a); var o = { self: null }; o.self = o; QL.showCustomDialogAsync([a, o], function(answer) { $NOTE.setLyrics('' + answer[0]); });",
                           "local a = {1}; a[2] = a; local o = {}; o.self = o; QL:showCustomDialogAsync({a, o}, function(answer) $NOTE:setLyrics(tostring(answer[1])) end)"));
    ASSERT_TRUE (handler.errors.isEmpty()) << handler.errors.joinIntoString ("\n");
    ASSERT_EQ (host.dialogs.forms.size(), 1);
    const auto& form = host.dialogs.forms[0];
    ASSERT_TRUE (form.isArray());
    EXPECT_EQ (form[0][0], juce::var (1));
    // Where the array meets itself, an engine may put an empty value or leave the element out;
    // both end the recursion and both are accepted.
    EXPECT_TRUE (form[0][1].isVoid() || form[0].size() == 1);

    // And the other way: an answer holding itself.
    juce::Array<juce::var> items { 7 };
    juce::var answer (items);
    // Copies of a juce::var share one array, so adding the value to its own array makes a true
    // cycle.
    answer.getArray()->add (answer);
    host.dialogs.close (answer);
    answer.getArray()->clear(); // break the cycle for the test's own clean-up
    // The callback has taken the first item and run before close returned. The text is "7" in Lua
    // as well, where a number converted to floating point would have read "7.0".
    EXPECT_EQ (note (0).lyrics, "7");
}

TEST_P (ScriptEngines, TheLanguageCodeReachesGetTranslationsAsAValue)
{
    engine->execute (text ("function getTranslations(code) { return [[code, 'translated']]; }",
                           "function getTranslations(code) return {{code, 'translated'}} end"));
    // If the code were pasted into script source, its quote would end the string literal and
    // QL.finish() would run, leaving the engine aborted. Passed as a value, it comes back
    // unchanged.
    const juce::String hostile ("en\"); QL.finish(); (\"");
    const auto value = engine->getTranslations (hostile);
    EXPECT_TRUE (handler.errors.isEmpty()) << handler.errors.joinIntoString ("\n");
    EXPECT_FALSE (engine->isAborted());
    EXPECT_EQ (value[0][0].toString(), hostile);
}

// Appends the engine's name to each test name, so a failure shows which engine it was. GoogleTest
// accepts only letters, digits and underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P (Engines, ScriptEngines, ::testing::ValuesIn (scriptEngineKinds()), [] (const auto& info) { return std::string (info.param.name); });
} // namespace

namespace
{
// The framework's own interpreter: no blocking dialogs, no translations, every failure of a
// text reported as a compile error.
TEST (FrameworkInterpreterEngine, OffersOnlyTheAsynchronousDialogsAndReportsEveryFailureAsCompileError)
{
    ScriptTestHost host;
    host.fillMainGroup (1);
    RecordingErrorHandler handler;
    // Built directly, since this engine differs too much for the shared tests. It is declared
    // after the host and the handler it points to, so it is destroyed before them.
    JUCEJavascriptScriptEngine engine (&host);
    engine.setErrorHandler (&handler);

    // One text checks both sides: the blocking box is missing while its async form is a function,
    // and ordinary calls still work: 1000 / 480 is about 2.08, rounded to 2, and 2 * 480 = 960.
    EXPECT_EQ (engine.evaluate ("typeof QL.showMessageBox + ',' + typeof QL.showMessageBoxAsync + ',' + QL.blickRoundTo(1000, 480)"),
               juce::var ("undefined,function,960"));
    engine.execute ("function getTranslations(code) { return [['a', 'b']]; }");
    // The script does define getTranslations, yet the result is void: this engine does not ask the
    // script for it.
    EXPECT_TRUE (engine.getTranslations ("de-de").isVoid());
    EXPECT_TRUE (handler.errors.isEmpty()) << handler.errors.joinIntoString ("\n");

    // Here finish() interrupts the run, unlike in the shared tests, where the script goes on to
    // its end. The long loop gives the interpreter work still to do when the interruption takes
    // effect, and the result is reported as an error.
    engine.execute ("QL.finish(); for (var i = 0; i < 100000; ++i) QL.blackKey(i);");
    ASSERT_EQ (handler.errors.size(), 1);
    EXPECT_TRUE (handler.errors[0].startsWith ("compile: ") && handler.errors[0].contains ("Interrupted")) << handler.errors[0];
    EXPECT_TRUE (engine.isAborted());
}
} // namespace
