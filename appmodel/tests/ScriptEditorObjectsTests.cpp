// The editors' script objects, the selections and the coordinate systems, against a table of
// small scripts in ECMAScript and in Lua over the studio's own editor models.

#include "appmodel/ApplicationCommands.h"
#include "appmodel/ApplicationScriptingHost.h"
#include "appmodel/ArrangementViewModel.h"
#include "appmodel/BlickBasedEditorModel.h"
#include "appmodel/SilentAudioDevice.h"
#include "appmodel/tests/ApplicationModelTestSupport.h"
#include "editing/ArrangementSelectionState.h"
#include "editing/TrackInnerSelectionState.h"
#include "model/tests/ProjectTestSupport.h"
#include "render/scheduling/PlaybackModel.h"
#include "scripting/engines/DuktapeScriptEngine.h"
#include "scripting/engines/LuaScriptEngine.h"
#include "scripting/tests/SteppedRunClock.h"
#include "tools/testing/MessageLoop.h"
#include "tools/testing/XErrors.h"

using ql::testing::ApplicationModelFixture;

namespace
{
// Time unit of the whole file. The scripts write the same number out as the literal 705600000, so
// a change here has to be made in the script texts as well.
constexpr juce::int64 blicksPerQuarter = 705600000;

// Gathers compile, run and call errors in one list, so that a case compares everything that went
// wrong with a single expected text. A failed call reads like "snap: 1 argument(s) expected, got
// 0.", the function name first and the same in both languages.
struct ErrorLog : ScriptEngine::ErrorHandler
{
    void onScriptEngineAbort (ScriptEngine&) override {}
    void onScriptError (ScriptEngine&, const juce::String& message) override { errors.add ("run: " + message); }
    void onCompileError (ScriptEngine&, const juce::String& message) override { errors.add ("compile: " + message); }
    void onInvocationError (ScriptEngine&, const ScriptableObjectFactory::InvocationError& error) override
    {
        errors.add (error.functionName + ": " + error.message);
    }
    juce::StringArray errors;
};

// The engine is given bare pointers to the host and the log, so both must outlive it. Callers
// declare them before the engine, which is then destroyed first.
std::unique_ptr<ScriptEngine> makeEngine (bool lua, ApplicationScriptingHost& host, ErrorLog& log)
{
    std::unique_ptr<ScriptEngine> engine;
    if (lua)
        engine = std::make_unique<LuaScriptEngine> (&host);
    else
        engine = std::make_unique<DuktapeScriptEngine> (&host);
    engine->setErrorHandler (&log);
    return engine;
}

// One behaviour written twice, once for each language. Both scripts are held to the same value and
// the same error text, so a difference between the engines fails the case.
struct ScriptCase
{
    const char* js;
    const char* lua;
    juce::var expected; // void: not compared
    const char* error = "";
    // Runs after the evaluation while the engine still exists, once in each language's pass. It is
    // also the place to undo what the script changed outside the selections.
    std::function<void()> check = {};
};

// The first track's main group holds n0, n1, n2 (a quarter each) over a pitch curve and a vocal
// mode "Soft"; the library group "chorus" is placed on the track at quarter 8.
struct ScriptEditorObjects : ApplicationModelFixture
{
    void SetUp() override
    {
        ApplicationModelFixture::SetUp();
        auto& main = track().mainGroup;
        // Gives lyrics n0, n1, n2 at quarters 0, 1 and 2. The raw text pointer belongs to a
        // temporary String that lives to the end of this full expression, so makeNote must be
        // called inside it.
        for (int i = 0; i < 3; ++i)
            main.addNote (project_test::makeNote (i * blicksPerQuarter, blicksPerQuarter, ("n" + juce::String (i)).toRawUTF8()), -1, false);
        // The only pitch point sits at position 0; the point selection cases count on there being
        // none at 5.
        main.getParameter ({ ParameterType::pitchDelta, {} })->addPoint (0, 10.0f, false);
        auto soft = std::make_unique<Automation> (ParameterType { ParameterType::vocalMode, "Soft" });
        soft->addPoint (blicksPerQuarter, 50.0f, false);
        main.addVocalMode (std::move (soft), -1, false);
        auto& chorus = project_test::addLibraryGroup (project(), "chorus", blicksPerQuarter);
        // The track's own main group comes first among its references, so this one is index 1 in
        // C++ and ECMAScript and index 2 in Lua.
        track().addGroupReference (project_test::placeAt (chorus, 8 * blicksPerQuarter), 0, false);
        // Building the document must not count as an edit, because the selection test ends by
        // asking whether anything can be undone.
        model->getUndoManager().clearUndoHistory();
    }

    // Plays all cases in ECMAScript first and then all again in Lua, with a new engine and log for
    // each. The host, the project and the editor models are shared, so whatever a case changes
    // there is met by the next case, and what the last ECMAScript case leaves is met by the first
    // Lua case. Only the two selections are cleared in between.
    void run (std::initializer_list<ScriptCase> cases)
    {
        ApplicationScriptingHost host (*model);
        for (const bool lua : { false, true })
            for (const auto& c : cases)
            {
                const auto code = expand (lua ? c.lua : c.js, lua);
                SCOPED_TRACE (code);
                // Cleared before the script and not after it, so that the case's check can still
                // look at what the script selected.
                editor().clearAll (true);
                arrangement().clearAll (true);
                // Must stay above the engine, which holds a pointer to it and has to be destroyed
                // first.
                ErrorLog log;
                const auto engine = makeEngine (lua, host, log);
                const auto value = engine->evaluate (code);
                // Compared as a whole: a case with the default "" allows no error, and a second
                // error after the expected one fails too.
                EXPECT_EQ (log.errors.joinIntoString ("\n"), c.error);
                // Cases that expect an error leave the value void, as there is no result to
                // compare. Otherwise juce::var compares numbers by value, so an expected int 11
                // also matches a double 11.0 from an engine.
                if (! c.expected.isVoid())
                {
                    EXPECT_TRUE (value == c.expected) << juce::JSON::toString (value) << " is not " << juce::JSON::toString (c.expected);
                }
                if (c.check)
                    c.check();
            }
    }

    // Replaces the short names by full paths, with dots and indices from 0 for ECMAScript, colons
    // and indices from 1 for Lua: $N1 becomes getNote(1) in one and getNote(2) in the other. Each
    // occurrence is a lookup of its own, so a selection made through one $S and read through the
    // next must live in the editor and not in the script object.
    static juce::String expand (const char* text, bool lua)
    {
        // No name here is the start of another, so the order does not matter. A longer name that
        // begins like an existing one would have to stand before it, or its first part would be
        // replaced alone.
        const std::pair<const char*, const char*> paths[] = {
            { "$S", lua ? "QL:getMainEditor():getSelection()" : "QL.getMainEditor().getSelection()" },
            { "$A", lua ? "QL:getArrangement():getSelection()" : "QL.getArrangement().getSelection()" },
            { "$V", lua ? "QL:getMainEditor():getNavigation()" : "QL.getMainEditor().getNavigation()" },
            { "$M", lua ? "QL:getProject():getTrack(1):getGroupReference(1)" : "QL.getProject().getTrack(0).getGroupReference(0)" },
            { "$R", lua ? "QL:getProject():getTrack(1):getGroupReference(2)" : "QL.getProject().getTrack(0).getGroupReference(1)" },
            { "$N0", lua ? "QL:getProject():getTrack(1):getGroupReference(1):getTarget():getNote(1)" : "QL.getProject().getTrack(0).getGroupReference(0).getTarget().getNote(0)" },
            { "$N1", lua ? "QL:getProject():getTrack(1):getGroupReference(1):getTarget():getNote(2)" : "QL.getProject().getTrack(0).getGroupReference(0).getTarget().getNote(1)" },
            { "$N2", lua ? "QL:getProject():getTrack(1):getGroupReference(1):getTarget():getNote(3)" : "QL.getProject().getTrack(0).getGroupReference(0).getTarget().getNote(2)" },
            { "$C", lua ? "QL:getProject():getNoteGroup(1)" : "QL.getProject().getNoteGroup(0)" },
            { "$E", lua ? "QL:getMainEditor()" : "QL.getMainEditor()" },
            { "$P", lua ? "QL:getPlayback()" : "QL.getPlayback()" },
            { "$T", lua ? "QL:getProject():getTrack(1)" : "QL.getProject().getTrack(0)" },
        };
        juce::String result (text);
        for (const auto& [name, path] : paths)
            result = result.replace (name, path);
        return result;
    }

    Track& track() const { return *project().getTrack (0); }
    // The checks read this state directly in C++ while the scripts reach it through $S, which
    // shows that both see the same selection. The arrangement's selection and $A pair up in the
    // same way.
    TrackInnerSelectionState& editor() const { return model->getBlickBasedEditorModel()->getSelection(); }
    ArrangementSelectionState& arrangement() const { return model->getArrangementViewModel()->getSelection(); }
    CoordinateSystem& coordinates() const { return model->getBlickBasedEditorModel()->getCoordinateSystem(); }
};

// Notes come back in the order they were selected, and selecting one again neither doubles nor
// moves it: n1, n0, n2, n0 gives "3n1n0n2", the count followed by the lyrics. unselectNote answers
// false for a note that was selected as well as for one that was not, so its result does not tell
// whether anything was removed.
TEST_F (ScriptEditorObjects, Selections)
{
    // Several cases pack two facts into one number: 11 is one selected group times 10, plus 1 for
    // the right onset. For points, positions without a point are dropped, so [0, 5] selects only
    // 0. An unknown parameter name counts as pitchDelta, which is why 'nonsense' with [0] yields
    // one pitch point. A bare number in place of the list selects nothing and raises no error,
    // while a missing argument does. The points of vocalMode_Soft do not show up under plain
    // vocalMode, hence 10 and not 11.
    run ({
        { "$S.selectNote($N1); $S.selectNote($N0); $S.selectNote($N2); $S.selectNote($N0); var s = $S.getSelectedNotes(); s.length + s[0].getLyrics() + s[1].getLyrics() + s[2].getLyrics()",
          "$S:selectNote($N1); $S:selectNote($N0); $S:selectNote($N2); $S:selectNote($N0); local s = $S:getSelectedNotes(); return #s .. s[1]:getLyrics() .. s[2]:getLyrics() .. s[3]:getLyrics()",
          "3n1n0n2", "", [this] { EXPECT_EQ (editor().getNumSelectedNotes(), 3); } },
        { "$S.selectNote($N0); [$S.unselectNote($N1), $S.unselectNote($N0), $S.hasSelectedNotes()]",
          "$S:selectNote($N0); return {$S:unselectNote($N1), $S:unselectNote($N0), $S:hasSelectedNotes()}", juce::Array<juce::var> { false, false, false } },
        { "$S.selectNote($C.getNote(0))", "$S:selectNote($C:getNote(1))", {}, "selectNote: can't select a note outside of the current scope." },
        { "$S.selectNote(QL.create('Note'))", "$S:selectNote(QL:create('Note'))", {}, "selectNote: can't select a note outside of the current scope." },
        { "$S.selectNote($M)", "$S:selectNote($M)", {}, "selectNote: type error ('Note' expected)." },
        { "$S.selectGroup($M)", "$S:selectGroup($M)", {}, "selectGroup: the main group cannot be selected." },
        { "$S.selectGroup(QL.create('NoteGroupReference', $C))", "$S:selectGroup(QL:create('NoteGroupReference', $C))", {},
          "selectGroup: can't select a group outside of the current project.", [this] { EXPECT_EQ (editor().getNumSelectedGroups(), 0); } },
        { "$A.selectGroup($R); $A.selectGroup($R); $A.getSelectedGroups().length * 10 + ($A.getSelectedGroups()[0].getOnset() == 8 * QL.QUARTER ? 1 : 0)",
          "$A:selectGroup($R); $A:selectGroup($R); return #$A:getSelectedGroups() * 10 + ($A:getSelectedGroups()[1]:getOnset() == 8 * QL.QUARTER and 1 or 0)", 11, "",
          [this] { EXPECT_TRUE (arrangement().isGroupSelected (track().getGroupReference (1))); } },
        { "$A.selectGroup($R); [$A.unselectGroup($R), $A.hasSelectedGroups(), $A.hasSelectedContent(), $A.clearGroups()]",
          "$A:selectGroup($R); return {$A:unselectGroup($R), $A:hasSelectedGroups(), $A:hasSelectedContent(), $A:clearGroups()}",
          juce::Array<juce::var> { false, false, false, false } },
        { "$S.selectPoints('pitchDelta', [0, 5]); $S.getSelectedPoints('pitchDelta')", "$S:selectPoints('pitchDelta', {0, 5}); return $S:getSelectedPoints('pitchDelta')",
          juce::Array<juce::var> { 0 }, "", [this] { EXPECT_TRUE (editor().hasSelectedContent()); } },
        { "$S.selectPoints('nonsense', [0]); $S.getSelectedPoints('pitchDelta').length", "$S:selectPoints('nonsense', {0}); return #$S:getSelectedPoints('pitchDelta')", 1 },
        { "$S.selectPoints('vocalMode_Soft', [705600000]); $S.getSelectedPoints('vocalMode_Soft').length * 10 + $S.getSelectedPoints('vocalMode').length",
          "$S:selectPoints('vocalMode_Soft', {705600000}); return #$S:getSelectedPoints('vocalMode_Soft') * 10 + #$S:getSelectedPoints('vocalMode')", 10 },
        { "$S.selectPoints('pitchDelta', 0); $S.hasSelectedContent()", "$S:selectPoints('pitchDelta', 0); return $S:hasSelectedContent()", false },
        { "$S.selectPoints('pitchDelta', [0]); $S.unselectPoints('pitchDelta', [0]); $S.getSelectedPoints('pitchDelta').length",
          "$S:selectPoints('pitchDelta', {0}); $S:unselectPoints('pitchDelta', {0}); return #$S:getSelectedPoints('pitchDelta')", 0 },
        { "$S.selectNote($N0); $S.selectPoints('pitchDelta', [0]); [$S.clearAll(), $S.hasSelectedContent(), $S.hasUnfinishedEdits()]",
          "$S:selectNote($N0); $S:selectPoints('pitchDelta', {0}); return {$S:clearAll(), $S:hasSelectedContent(), $S:hasUnfinishedEdits()}",
          juce::Array<juce::var> { false, false, false } },
        { "$S.selectPoints('pitchDelta')", "$S:selectPoints('pitchDelta')", {}, "selectPoints: 2 argument(s) expected, got 1." },
    });
    EXPECT_FALSE (model->getUndoManager().canUndo()); // selecting is no edit of the document
}

TEST_F (ScriptEditorObjects, MainEditorViewAndPlaybackControl)
{
    auto& editorModel = *model->getBlickBasedEditorModel();
    // Puts the editor back on the main group. run() does not do this between cases, and a later
    // case expects the main reference to be current after its refused call.
    const auto editsMain = [&] { editorModel.switchToGroup (0, false); };
    // Seeking to -3 lies within the accepted range and is then held at 0, while 1e300 is refused
    // with an error. NaN gets a message of its own; Lua has no literal for it, so its script
    // writes 0/0. Argument numbers in the messages count from 0 in both languages.
    run ({
        { "$E.setCurrentGroup($R); $E.getCurrentGroup().getTarget().getName()", "$E:setCurrentGroup($R); return $E:getCurrentGroup():getTarget():getName()",
          "chorus", "",
          [&] {
              // Compares pointers: the editor must hold the track's own reference, not a copy that
              // shows the same group.
              EXPECT_EQ (editorModel.getCurrentReference(), track().getGroupReference (1));
              editsMain();
          } },
        { "$E.setCurrentTrack($T); $E.getCurrentTrack().getName() == $T.getName()", "$E:setCurrentTrack($T); return $E:getCurrentTrack():getName() == $T:getName()",
          true, "", [&] { EXPECT_EQ (editorModel.getCurrentTrack(), &track()); } },
        { "$E.setCurrentTrack(QL.create('Track'))", "$E:setCurrentTrack(QL:create('Track'))", {},
          "setCurrentTrack: can't set to a track outside of the current project." },
        { "$E.setCurrentGroup(QL.create('NoteGroupReference', $C))", "$E:setCurrentGroup(QL:create('NoteGroupReference', $C))", {},
          "setCurrentGroup: can't set to a group outside of the current project.",
          [&] { EXPECT_EQ (editorModel.getCurrentReference(), &track().mainRef); } },
        { "$P.seek(-3); $P.getPlayhead()", "$P:seek(-3); return $P:getPlayhead()", 0.0 },
        { "$P.getStatus()", "return $P:getStatus()", "stopped" }, // no audio source: play() changes nothing
        { "$P.seek(1e300)", "$P:seek(1e300)", {}, "seek: argument 0 must lie between -1000000000 and 1000000000 seconds." },
        { "$P.loop(NaN, 2)", "$P:loop(0/0, 2)", {}, "loop: argument 0 must be a finite number." },
    });
}

TEST_F (ScriptEditorObjects, CoordinateSystem)
{
    auto& view = coordinates();
    // With these values the view is 1000 pixels wide at 100 per quarter, so it shows 10 of the
    // 1000 quarters allowed. It is 600 high at 10 per value unit, so it shows 60 units around 60,
    // from 30 to 90. The cases below take their expected numbers from this.
    view.setWidth (1000.0);
    view.setHeight (600.0);
    view.setTimeLimits (0.0, 1000.0 * blicksPerQuarter);
    view.setValueLimits (0.0, 128.0);
    view.setTimeScale (100.0 / blicksPerQuarter);
    view.setTimeLeft (0.0);
    view.setValueScale (10.0);
    view.setValueCenter (60.0);
    // Yields a grid of a quarter of a quarter note, 176400000. Half a step is 88200000, which
    // snaps up to 176400000, while 88199999 snaps down to 0.
    view.setSnapping (4);
    // Taken before the first script runs, since the scripts move the view and the expected values
    // must not move with it.
    const auto scale = view.getTimePxPerUnit();
    const auto top = view.getValueViewRange().second;
    // The view is shared by all cases and both languages, so each case that scrolls, zooms or
    // recentres it passes this as its check. Without it the next pass would start from a shifted
    // view.
    const auto reset = [&] { view.setTimeLeft (0.0), view.setTimeScale (scale), view.setValueCenter (60.0); };

    // Values grow upwards and pixels downwards, so the top of the range lies at y 0 and the bottom
    // at 600. Requests beyond the limits stop at them: a left edge of -5 becomes 0 and a right
    // edge at quarter 2000 becomes 1000. The scale 1e-12 would give a rounded 1 in its case; it is
    // held where all 1000 quarters fill the 1000 pixels, which gives 1000. A centre of 72 shows 42
    // to 102, whose ends add up to 144.
    run ({
        { "$V.t2x(705600000)", "return $V:t2x(705600000)", view.timeToPixel ((double) blicksPerQuarter) },
        { "$V.x2t($V.t2x(123456789)) - 123456789 < 1e-3", "return $V:x2t($V:t2x(123456789)) - 123456789 < 1e-3", true },
        { "[$V.v2y($V.getValueViewRange()[1]), $V.v2y($V.getValueViewRange()[0]), $V.y2v(0)]",
          "local r = $V:getValueViewRange(); return {$V:v2y(r[2]), $V:v2y(r[1]), $V:y2v(0)}", juce::Array<juce::var> { 0.0, 600.0, top } },
        { "$V.getTimeViewRange()[1] - $V.getTimeViewRange()[0] == 1000 / $V.getTimePxPerUnit() && $V.getValuePxPerUnit() == 10",
          "local r = $V:getTimeViewRange(); return r[2] - r[1] == 1000 / $V:getTimePxPerUnit() and $V:getValuePxPerUnit() == 10", true },
        { "[$V.snap(88200000), $V.snap(88199999)]", "return {$V:snap(88200000), $V:snap(88199999)}", juce::Array<juce::var> { (juce::int64) 176400000, 0 } },
        { "$V.setTimeLeft(-5); $V.getTimeViewRange()[0]", "$V:setTimeLeft(-5); return $V:getTimeViewRange()[1]", 0.0, "", reset },
        { "$V.setTimeRight(2000 * 705600000); Math.round($V.getTimeViewRange()[1] / 705600000)",
          "$V:setTimeRight(2000 * 705600000); return math.floor($V:getTimeViewRange()[2] / 705600000 + 0.5)", 1000, "", reset },
        { "$V.setTimeScale(1e-12); Math.round($V.getTimePxPerUnit() * 1000 * 705600000)",
          "$V:setTimeScale(1e-12); return math.floor($V:getTimePxPerUnit() * 1000 * 705600000 + 0.5)", 1000, "",
          reset },
        { "$V.setValueCenter(72); $V.getValueViewRange()[0] + $V.getValueViewRange()[1]",
          "$V:setValueCenter(72); local r = $V:getValueViewRange(); return r[1] + r[2]", 144.0, "", reset },
        { "$V.snap()", "$V:snap()", {}, "snap: 1 argument(s) expected, got 0." },
    });
}
// A box the script opened is modal for the user, not for the script: its transport calls act
// while the box is up, and so do the transport commands. The script is asked about at every
// check, as a slow machine may ask, and the user lets it run on.
TEST_F (ScriptEditorObjects, TheTransportActsWhileAScriptsBoxIsOpen)
{
    ql::testing::tolerateXErrors();
    // Without an audio source play() changes nothing, so the transport could not be seen to act.
    // An empty string means the device opened.
    ASSERT_EQ (SilentAudioDeviceType::openIn (model->getAudioDeviceManager()), "");
    const SteppedRunClock clock (0);
    auto& playback = model->getPlaybackModel();
    ApplicationScriptingHost host (*model);
    for (const bool lua : { false, true })
    {
        SCOPED_TRACE (lua ? "lua" : "js");
        ErrorLog log;
        const auto engine = makeEngine (lua, host, log);
        engine->execute (expand (lua ? "QL:showMessageBoxAsync('Info', 'Playing now'); $P:play()" : "QL.showMessageBoxAsync('Info', 'Playing now'); $P.play();", lua));
        EXPECT_TRUE (log.errors.isEmpty()) << log.errors.joinIntoString ("\n");
        // The box is asynchronous, so it need not be up when the script has ended; the message
        // loop has to run first. This is an assertion because the code below uses the modal
        // component without a null check.
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
        EXPECT_EQ (playback.getStatus(), PlaybackModel::playing);

        // Stopped first, so that the playing status awaited below can only come from the command
        // and not from the script's own play().
        playback.stop();
        model->getCommandManager()->invokeDirectly (ApplicationCommands::transportPlay, false);
        EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return playback.getStatus() == PlaybackModel::playing; }));
        playback.stop();
        // Closes the box as an answer would. It must be gone before the Lua pass, whose wait for a
        // modal component would otherwise be met by this old box.
        juce::Component::getCurrentlyModalComponent()->exitModalState (0);
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
        // The box is deleted by its modal callback, which the framework posts.
        ASSERT_TRUE (ql::testing::dispatchPostedMessages());
    }
    // The passes above would succeed even if no question about a busy script had come up, so this
    // makes sure the test covered that situation.
    EXPECT_GT (dialogs->busyScriptQuestions, 0);
}
} // namespace
