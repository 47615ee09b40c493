// The document's script types against one table of small scripts per type, each written in
// ECMAScript and in Lua over the same small project. Every case checks the script's result or
// error, the document afterwards, and that undoing the run restores the document exactly (and
// redoing it brings the change back). Lua snippets give indices as the ECMAScript ones do.

#include "formats/QLPProjectFormat.h"
#include "model/Note.h"
#include "model/NoteGroup.h"
#include "model/NoteGroupReference.h"
#include "model/ProjectBounds.h"
#include "model/Track.h"
#include "model/tests/ProjectTestSupport.h"
#include "scripting/tests/ScriptTestHost.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Blicks in a quarter note. It is 64-bit because four quarters, 2822400000, already overflow a
// 32-bit int. The snippets spell the same unit out as literals: 352800000 is half a quarter,
// 1411200000 two quarters and 2822400000 one 4/4 measure.
constexpr juce::int64 quarter = 705600000;

// The project of every case: the first track's main group holds n0, n1, n2 (a quarter each) and a
// pitch curve; the library group "chorus" (c0, c1) is placed on the same track at quarter 8.
struct Fixture
{
    // The layout here fixes the numbers the tables expect, so a change to a note, a point or the
    // offset means working those out again. The chorus is two quarters long and starts at quarter
    // 8, which is why the track and the project both last 10 quarters.
    Fixture()
    {
        host.fillMainGroup (3);
        auto* curve = mainGroup().getParameter ({ ParameterType::pitchDelta, {} });
        // The curve rises 10, 20, 30 over quarters 0 to 2 and drops to 0 at quarter 3. Halfway
        // between the first two points it reads 15, the value the first Automation case asks for.
        for (auto [time, value] : { std::pair { 0, 10.0f }, { 1, 20.0f }, { 2, 30.0f }, { 3, 0.0f } })
            curve->addPoint (time * quarter, value, false);

        auto chorus = std::make_unique<NoteGroup> ("chorus");
        for (int i = 0; i < 2; ++i)
        {
            auto note = std::make_unique<Note>();
            note->lyrics = "c" + juce::String (i);
            note->onset = i * quarter;
            note->duration = quarter;
            note->pitch = 64 + i;
            chorus->addNote (std::move (note), -1, false);
        }
        // Taken before the move below. The project then owns the group, but the object stays at
        // the same address, so the reference can be made from this pointer.
        auto* group = chorus.get();
        host.project->addNoteGroup (std::move (chorus), -1, false);
        auto reference = std::make_unique<NoteGroupReference> (group, false);
        reference->blickOffset = 8 * quarter;
        // The main group's reference keeps index 0 in getGroupReference, so this one is found at 1
        // both from a script and in the checks. The native getNumGroupReferences leaves the main
        // one out and gives 1 here, where the script's getNumGroups gives 2.
        track().addGroupReference (std::move (reference), 0, false);
        host.project->normalizeDisplayOrders();
        // Whatever the set-up left in the history goes, so that canUndo() after a run speaks for
        // the script alone. The cases with `undoSteps` 0 rest on this.
        host.undo.clearUndoHistory();
    }

    Track& track() { return *host.project->getTrack (0); }
    NoteGroup& mainGroup() { return host.mainGroup(); }
    NoteGroup& chorus() { return *host.project->getNoteGroup (0); }
    Automation& pitchCurve() { return *mainGroup().getParameter ({ ParameterType::pitchDelta, {} }); }
    // The document as text. Two snapshots are equal when everything the project format writes is
    // equal, which lets `run` compare whole documents without naming their fields. State that the
    // format does not write would go unnoticed.
    juce::String snapshot() const { return QLPProjectFormat().writeProjectToString (*host.project); }

    ScriptTestHost host;
};

// One row of a table. The rows are aggregate initialised, so the order of the fields matters: a
// row stops after the last field it needs, and fills the ones before it with {}, "" or 1 to reach
// a later one.
struct TypeCase
{
    const char* js;
    const char* lua;
    juce::var expected;                        // the value of the script (void: not compared)
    // Given without the "invocation: " that `run` puts in front. When it is empty, the run must
    // report no error at all, even if `expected` is void.
    const char* error = "";                    // the report it must give instead
    // Runs before anything is undone, so it sees what the script left. Giving one to a case with
    // an error also lifts the demand that the document be unchanged, for scripts that edit first
    // and fail afterwards.
    std::function<void (Fixture&)> check = {}; // the document afterwards
    // One by default, also for cases that only read: the undo then finds nothing to take back and
    // the snapshots still agree. A 0 does not say that the document is unchanged, just that the
    // history is empty; setBounced changes the track and still uses 0.
    int undoSteps = 1;                         // 0: nothing may enter the undo history
    // Left empty, `error` serves both languages. It is needed for out-of-bound reports, which show
    // the index as the script passed it: getNote(2) reports index 2 in ECMAScript, while the same
    // access in Lua, getNote(3), reports index 3.
    const char* luaError = "";                 // where Lua's error shows another index
    // Runs before the first snapshot, so what it does belongs to the state that undoing must
    // return to.
    std::function<void (Fixture&)> prepare = {};
};

// Path names inside the snippets, spelled for each language.
juce::String expand (const char* text, bool lua)
{
    // The Lua paths use a colon for method calls and count from 1, hence getTrack(1) for
    // getTrack(0). Since no replacement text contains a `$` name and no name is the start of
    // another, the order of the replacements does not matter. A new entry has to keep both
    // properties.
    const std::pair<const char*, const char*> paths[] = {
        { "$P", lua ? "QL:getProject()" : "QL.getProject()" },
        { "$T", lua ? "QL:getProject():getTrack(1)" : "QL.getProject().getTrack(0)" },
        { "$M", lua ? "QL:getProject():getTrack(1):getGroupReference(1):getTarget()" : "QL.getProject().getTrack(0).getGroupReference(0).getTarget()" },
        { "$R", lua ? "QL:getProject():getTrack(1):getGroupReference(2)" : "QL.getProject().getTrack(0).getGroupReference(1)" },
        { "$C", lua ? "QL:getProject():getNoteGroup(1)" : "QL.getProject().getNoteGroup(0)" },
        { "$A", lua ? "QL:getProject():getTrack(1):getGroupReference(1):getTarget():getParameter('pitchDelta')"
                    : "QL.getProject().getTrack(0).getGroupReference(0).getTarget().getParameter('pitchDelta')" },
        { "$X", lua ? "QL:getProject():getTimeAxis()" : "QL.getProject().getTimeAxis()" },
    };
    juce::String result (text);
    for (const auto& [name, path] : paths)
        result = result.replace (name, path);
    return result;
}

// The parameter is an engine kind: whether it speaks Lua, and how to make an engine for a host.
// Each TEST_P below therefore runs its table once per engine, and `run` picks the snippet that
// fits.
class ScriptTypes : public ::testing::TestWithParam<ScriptEngineKind>
{
protected:
    // Takes each case through the same steps: a new fixture, a snapshot, the script, a second
    // snapshot, the check of result or error, the case's own check, then undo and redo against the
    // two snapshots. Nothing carries over from one case to the next, so rows can be added, removed
    // or reordered freely.
    void run (std::initializer_list<TypeCase> cases)
    {
        const bool lua = GetParam().isLua;
        for (const auto& c : cases)
        {
            const auto code = expand (lua ? c.lua : c.js, lua);
            SCOPED_TRACE (code);
            Fixture fixture;
            if (c.prepare)
                c.prepare (fixture);
            const auto before = fixture.snapshot();
            // Puts the script's edits in a transaction of their own. A script that makes several
            // edits is then taken back by one undo, unless it calls newUndoRecord itself.
            fixture.host.undo.beginNewTransaction();

            auto engine = GetParam().make (&fixture.host);
            RecordingErrorHandler errors;
            engine->setErrorHandler (&errors);
            const auto value = engine->evaluate (code);
            const auto after = fixture.snapshot();

            // Lua's own message wins where the case gives one. For $C.getNote(2) the ECMAScript
            // run expects "index = 2" and the Lua run "index = 3"; a case with no `luaError`
            // expects the same text from both.
            const juce::String error (lua && *c.luaError != 0 ? c.luaError : c.error);
            if (error.isNotEmpty())
            {
                // The reports are joined before they are compared, so this also demands that there
                // is exactly one. A second report, or the right one given twice, makes the strings
                // differ.
                EXPECT_EQ (errors.errors.joinIntoString ("\n"), "invocation: " + error);
                // A case that brings a check may have edited before it failed, as when a note is
                // removed and then asked for its lyrics. Without one, the call under test must
                // have been refused before it touched anything.
                if (! c.check)
                {
                    EXPECT_EQ (after, before) << "a refused call changed the document";
                }
            }
            else
            {
                EXPECT_TRUE (errors.errors.isEmpty()) << errors.errors.joinIntoString ("\n");
                if (! c.expected.isVoid())
                {
                    // juce::var compares numbers by value, so an expected 21 also matches 21.0
                    // from an engine that returns doubles, and arrays are compared element by
                    // element. Both values go into the message as JSON, which shows the contents
                    // of an array too.
                    EXPECT_TRUE (value == c.expected) << juce::JSON::toString (value) << " is not " << juce::JSON::toString (c.expected);
                }
            }
            // Comes before the undo, while the script's changes are still in place. A check may
            // undo and redo on its own account, as the newUndoRecord case does, if it ends at the
            // state it found; the steps below count from there.
            if (c.check)
                c.check (fixture);

            // Nothing was recorded, so there is nothing to undo or redo and the case ends here.
            // The two snapshots are not compared on this path unless the case expects an error and
            // has no check.
            if (c.undoSteps == 0)
            {
                EXPECT_FALSE (fixture.host.undo.canUndo());
                continue;
            }
            for (int i = 0; i < c.undoSteps; ++i)
                fixture.host.undo.undo();
            EXPECT_EQ (fixture.snapshot(), before) << "undo did not restore the document";
            // A script that changed nothing leaves nothing to bring back, so redo is tried only
            // after a real change. It takes as many steps as the undo did: the newUndoRecord case
            // goes two back and two forward.
            if (after != before)
            {
                for (int i = 0; i < c.undoSteps; ++i)
                    fixture.host.undo.redo();
                EXPECT_EQ (fixture.snapshot(), after) << "redo did not bring the change back";
            }
            engine.reset();
        }
    }
};

// A call that leaves the curve as it was must not enter the history: adding the value a point
// already has, removing where no point lies, emptying an empty curve. Edits to a clone stay out of
// it as well, since the clone belongs to the script. A curve is found by name, and asking for a
// new vocal mode creates it, which is an edit that undo takes back.
TEST_P (ScriptTypes, Automation)
{
    // add gives true for a new point and false where one was replaced, so add(0, 11) returns false
    // and still changes the curve. Values are clamped: 5000 becomes 1200, and -3 on tension
    // becomes -2. remove(0, 705600000) leaves out its end, so the point at quarter 1 stays and
    // three of four remain, while getPoints over the same span takes both ends and finds two. The
    // reversed getPoints gives one, hence 2 * 10 + 1 = 21.
    run ({
        { "$A.get(352800000)", "return $A:get(352800000)", 15.0 },
        { "$A.get([1411200000, 0, 705600000])", "return $A:get({1411200000, 0, 705600000})", juce::Array<juce::var> { 30.0, 10.0, 20.0 } },
        { "$M.getParameter('vibratoEnv').get(5) + $M.getParameter('loudness').getLinear(5)",
          "return $M:getParameter('vibratoEnv'):get(5) + $M:getParameter('loudness'):getLinear(5)", 1.0 },
        { "$A.getDefinition().displayName + '|' + $A.getDefinition().typeName + '|' + $A.getType()",
          "return $A:getDefinition().displayName .. '|' .. $A:getDefinition().typeName .. '|' .. $A:getType()", "Pitch Deviation|pitchDelta|pitchDelta" },
        { "$A.getDefinition().range[1] - $A.getDefinition().range[0] + $A.getDefinition().defaultValue",
          "return $A:getDefinition().range[2] - $A:getDefinition().range[1] + $A:getDefinition().defaultValue", 2400.0 },
        { "$A.add(100, 5000)", "return $A:add(100, 5000)", true, "", [] (Fixture& f) { EXPECT_EQ (f.pitchCurve().getPoints().at (100), 1200.0f); } },
        { "$A.add(0, 10)", "return $A:add(0, 10)", false, "", {}, 0 },
        { "$A.add(0, 11)", "return $A:add(0, 11)", false, "", [] (Fixture& f) { EXPECT_EQ (f.pitchCurve().getPoints().at (0), 11.0f); } },
        { "$M.getParameter('tension').add(7, -3) && $M.getParameter('tension').get(7) == -2",
          "return $M:getParameter('tension'):add(7, -3) and $M:getParameter('tension'):get(7) == -2", true },
        { "$A.remove(5)", "return $A:remove(5)", false, "", {}, 0 },
        { "$A.remove(0, 705600000)", "return $A:remove(0, 705600000)", true, "",
          [] (Fixture& f) { EXPECT_EQ (f.pitchCurve().getPoints().size(), 3u); } },
        { "$A.remove(705600000, 0)", "return $A:remove(705600000, 0)", false, "", {}, 0 },
        { "$A.getPoints(0, 705600000).length * 10 + $A.getPoints(705600000, 0).length",
          "return #$A:getPoints(0, 705600000) * 10 + #$A:getPoints(705600000, 0)", 21 },
        { "$A.getAllPoints()[3][0] / 705600000", "return $A:getAllPoints()[4][1] // 705600000", 3 },
        { "$A.removeAll()", "return $A:removeAll()", {}, "", [] (Fixture& f) { EXPECT_TRUE (f.pitchCurve().getPoints().empty()); } },
        { "$M.getParameter('loudness').removeAll()", "return $M:getParameter('loudness'):removeAll()", {}, "", {}, 0 },
        { "$A.simplify(0, 0, 0)", "return $A:simplify(0, 0, 0)", false, "", {}, 0 },
        { "$A.simplify(0, 705600000)", "return $A:simplify(0, 705600000)", false, "", {}, 0 },
        { "$M.getParameter('vocalMode_Soft').getType() + '|' + $M.getParameter('vocalMode_Soft').getDefinition().displayName",
          "return $M:getParameter('vocalMode_Soft'):getType() .. '|' .. $M:getParameter('vocalMode_Soft'):getDefinition().displayName",
          "vocalMode_Soft|Soft", "", [] (Fixture& f) { EXPECT_EQ (f.mainGroup().getNumVocalModes(), 1); } },
        { "$M.getParameter('vocalMode_')", "return $M:getParameter('vocalMode_')", {},
          "getParameter: a vocal mode has a name: 'vocalMode_' followed by it.", [] (Fixture& f) { EXPECT_EQ (f.mainGroup().getNumVocalModes(), 0); }, 0 },
        { "var c = $A.clone(); c.add(5, 100); c.isMemoryManaged() && c.getAllPoints().length == 5",
          "local c = $A:clone(); c:add(5, 100); return c:isMemoryManaged() and #c:getAllPoints() == 5", true, "", {}, 0 },
        { "$A.get()", "return $A:get()", {}, "get: 1 argument(s) expected, got 0." },
        { "$A.remove(1, 2, 3)", "return $A:remove(1, 2, 3)", {}, "remove: 2 argument(s) expected, got 3." },
        { "$A.simplify(1)", "return $A:simplify(1)", {}, "simplify: 2 argument(s) expected, got 1." },
    });
}

// Attributes are merged: setAttributes changes the ones it is given and leaves the others. Setting
// a language also sets the phoneset that goes with it, and clearing the language clears that
// phoneset, so the two must be kept in step.
TEST_P (ScriptTypes, NoteAttributesWithALanguageOverride)
{
    // Looks the note up when a check calls it, since each case has a document of its own. The
    // checks capture this lambda by reference, which holds because `run` finishes with them before
    // it returns.
    const auto note = [] (Fixture& f) -> Note& { return *f.mainGroup().getNote (0); };
    // The Lua snippet floors dF0Vbr because Lua would write the float 2 as "2.0" where ECMAScript
    // writes "2". The last case passes a finite number that is still too large for the attribute,
    // and with no check given the note must be left as it was.
    run ({
        { "var n = $M.getNote(0); n.setLanguageOverride('japanese'); n.setAttributes({dF0Vbr: 2, alt: [1, -1]}); var a = n.getAttributes(); n.getLanguageOverride() + '|' + a.dF0Vbr + '|' + a.alt.length",
          "local n = $M:getNote(1); n:setLanguageOverride('japanese'); n:setAttributes({dF0Vbr = 2, alt = {1, -1}}); local a = n:getAttributes(); return n:getLanguageOverride() .. '|' .. math.floor(a.dF0Vbr) .. '|' .. #a.alt",
          "japanese|2|2", "",
          [&] (Fixture& f) {
              EXPECT_EQ (note (f).attributes.languageOverride, "japanese");
              EXPECT_EQ (note (f).attributes.phonesetOverride, "romaji"); // kept by the later attribute edit
              EXPECT_EQ (note (f).attributes.dF0Vbr, 2.0f);
          } },
        { "var n = $M.getNote(0); n.setLanguageOverride('english'); n.setLanguageOverride(''); n.getLanguageOverride()",
          "local n = $M:getNote(1); n:setLanguageOverride('english'); n:setLanguageOverride(''); return n:getLanguageOverride()", "", "",
          [&] (Fixture& f) { EXPECT_EQ (note (f).attributes.phonesetOverride, ""); } },
        { "$M.getNote(0).setAttributes({alt: [1e300]})", "$M:getNote(1):setAttributes({alt = {1e300}})", {},
          "setAttributes: the attribute 'alt' holds a number out of range." },
    });
}

// In these messages argument 0 is the first one passed, and -1 is the object the method was called
// on; Lua does not shift these numbers. An object is memory managed while the script owns it.
// Adding it hands it to the document, so the same object cannot be added twice, but the script's
// value goes on working: setLyrics after addNote changes the note in the document.
TEST_P (ScriptTypes, NoteGroup)
{
    // addNote keeps the notes in order and returns the index. A note at half a quarter lands
    // between n0 and n1 at 1, and one with n1's onset and duration lands after it at 2. setName
    // records an action even when the name stays the same, hence two actions. An unknown parameter
    // name falls back to pitchDelta, and naming a vocal mode twice creates one. The last sum is 0
    // + 0 + 13, the length of "Unnamed Track".
    run ({
        { "$M.getNumNotes() * 10 + $C.getNumNotes()", "return $M:getNumNotes() * 10 + $C:getNumNotes()", 32 },
        { "$C.getName() + '/' + $C.getNote(1).getLyrics()", "return $C:getName() .. '/' .. $C:getNote(2):getLyrics()", "chorus/c1" },
        { "$C.getNote(2)", "return $C:getNote(3)", {}, "getNote: out-of-bound access (index = 2, size = 2).", {}, 1,
          "getNote: out-of-bound access (index = 3, size = 2)." },
        { "$C.getNote(-1)", "return $C:getNote(0)", {}, "getNote: out-of-bound access (index = -1, size = 2).", {}, 1,
          "getNote: out-of-bound access (index = 0, size = 2)." },
        { "var n = QL.create('Note'); n.setTimeRange(352800000, 705600000); n.setLyrics('x'); $M.addNote(n)",
          "local n = QL:create('Note'); n:setTimeRange(352800000, 705600000); n:setLyrics('x'); return $M:addNote(n) - 1", 1, "",
          [] (Fixture& f) {
              EXPECT_EQ (f.mainGroup().getNumNotes(), 4);
              EXPECT_EQ (f.mainGroup().getNote (1)->lyrics, "x");
          } },
        { "var n = QL.create('Note'); n.setTimeRange(705600000, 705600000); $M.addNote(n)",
          "local n = QL:create('Note'); n:setTimeRange(705600000, 705600000); return $M:addNote(n) - 1", 2 },
        { "var n = QL.create('Note'); n.setDuration(100); $M.addNote(n); n.setLyrics('after'); $M.addNote(n)",
          "local n = QL:create('Note'); n:setDuration(100); $M:addNote(n); n:setLyrics('after'); $M:addNote(n)", {},
          "addNote: failed to add an unmanaged 'Note' object (argument 0).",
          [] (Fixture& f) { EXPECT_EQ (f.mainGroup().getNote (0)->lyrics, "after"); } },
        { "$M.addNote($C.getNote(0))", "return $M:addNote($C:getNote(1))", {}, "addNote: failed to add an unmanaged 'Note' object (argument 0)." },
        { "$M.addNote($A)", "return $M:addNote($A)", {}, "addNote: type error ('Note' expected)." },
        { "$M.addNote(5)", "return $M:addNote(5)", {}, "addNote: type error ('Note' expected)." },
        { "var n = $M.getNote(0); $M.removeNote(0); n.getLyrics()", "local n = $M:getNote(1); $M:removeNote(1); return n:getLyrics()", {},
          "getLyrics: failed to access a deleted 'Note' object (argument -1).",
          [] (Fixture& f) { EXPECT_EQ (f.mainGroup().getNumNotes(), 2); } },
        { "var n = $M.getNote(0); $M.removeNote(0); $C.addNote(n)", "local n = $M:getNote(1); $M:removeNote(1); return $C:addNote(n)", {},
          "addNote: failed to access a deleted 'Note' object (argument 0).",
          [] (Fixture& f) { EXPECT_EQ (f.chorus().getNumNotes(), 2); } },
        { "$M.removeNote(3)", "return $M:removeNote(4)", {}, "removeNote: out-of-bound access (index = 3, size = 3).", {}, 1,
          "removeNote: out-of-bound access (index = 4, size = 3)." },
        { "$C.setName('verse'); $C.getName()", "$C:setName('verse'); return $C:getName()", "verse", "", [] (Fixture& f) { EXPECT_EQ (f.chorus().getName(), "verse"); } },
        { "$C.setName('chorus'); $C.setName('chorus')", "$C:setName('chorus'); $C:setName('chorus')", {}, "",
          [] (Fixture& f) { EXPECT_EQ (f.host.undo.getNumActionsInCurrentTransaction(), 2); } },
        { "var g = $C.clone(); g.getUUID() != $C.getUUID() && g.getName() == $C.getName() && g.isMemoryManaged() && g.getNumNotes() == 2",
          "local g = $C:clone(); return g:getUUID() ~= $C:getUUID() and g:getName() == $C:getName() and g:isMemoryManaged() and g:getNumNotes() == 2",
          true, "", {}, 0 },
        { "$M.getParameter('nonsense').getType() + '|' + $M.getParameter(5).getType()",
          "return $M:getParameter('nonsense'):getType() .. '|' .. $M:getParameter(5):getType()", "pitchDelta|pitchDelta", "", {}, 0 },
        { "$M.getParameter('rapIntonation')", "return $M:getParameter('rapIntonation')", {},
          "getParameter: rap intonation is no curve of a group; set it on each note with setAttributes({rIntonation: value}).", {}, 0 },
        { "$M.getParameter('vocalMode_A'); $M.getParameter('vocalMode_A').add(1, 50)",
          "$M:getParameter('vocalMode_A'); return $M:getParameter('vocalMode_A'):add(1, 50)", true, "",
          [] (Fixture& f) { EXPECT_EQ (f.mainGroup().getNumVocalModes(), 1); } },
        { "$M.getNote(0).getIndexInParent() + $C.getIndexInParent() + $M.getParent().getName().length",
          "return $M:getNote(1):getIndexInParent() - 1 + $C:getIndexInParent() - 1 + #$M:getParent():getName()", 13 },
    });
}

// A reference in the document has a fixed target, while one the script owns can be given its
// target later. Until then its duration is 0, so with an offset of 5 onset plus duration makes 5.
// Offsets may be negative, and the main group's reference takes a pitch offset like the others.
TEST_P (ScriptTypes, NoteGroupReference)
{
    // Removing a library group takes its placements off the tracks in the same undo step. If the
    // references stayed they would target a group that is gone; if they went in a step of their
    // own, one undo would not restore the snapshot.
    const auto groupRemoved = [] (Fixture& f) {
        EXPECT_EQ (f.host.project->getNumNoteGroups(), 0);
        EXPECT_EQ (f.track().getNumGroupReferences(), 0);
    };
    // setVoice merges: the second call changes the tension alone, so 3 * 10 + -1 gives 29. Unknown
    // keys are dropped, and a call that sets nothing known records nothing. In the last case
    // `prepare` opens an edit on the reference, which makes setTimeOffset refuse; the check closes
    // that edit before the history is looked at.
    run ({
        { "$R.getIndexInParent() * 10 + $T.getGroupReference(0).getIndexInParent()",
          "return ($R:getIndexInParent() - 1) * 10 + $T:getGroupReference(1):getIndexInParent() - 1", 10 },
        { "$T.getGroupReference(0).isMain() && !$R.isMain() && !$R.isInstrumental()",
          "return $T:getGroupReference(1):isMain() and not $R:isMain() and not $R:isInstrumental()", true },
        { "[$R.getOnset(), $R.getDuration(), $R.getEnd(), $R.getTimeOffset(), $R.getPitchOffset()]",
          "return {$R:getOnset(), $R:getDuration(), $R:getEnd(), $R:getTimeOffset(), $R:getPitchOffset()}",
          juce::Array<juce::var> { 8 * quarter, 2 * quarter, 10 * quarter, 8 * quarter, 0 } },
        { "$R.getTarget().getName()", "return $R:getTarget():getName()", "chorus" },
        { "$R.setTimeOffset(-705600000); $R.getOnset()", "$R:setTimeOffset(-705600000); return $R:getOnset()", -quarter, "",
          [] (Fixture& f) { EXPECT_EQ (f.track().getGroupReference (1)->blickOffset, -quarter); } },
        { "$R.setPitchOffset(12); $R.getPitchOffset()", "$R:setPitchOffset(12); return $R:getPitchOffset()", 12, "",
          [] (Fixture& f) { EXPECT_EQ (f.track().getGroupReference (1)->pitchOffset, 12); } },
        { "$T.getGroupReference(0).setPitchOffset(-3)", "$T:getGroupReference(1):setPitchOffset(-3)", {}, "",
          [] (Fixture& f) { EXPECT_EQ (f.track().mainRef.pitchOffset, -3); } },
        { "$R.setVoice({paramLoudness: 3, paramTension: 1, bogus: 4}); $R.setVoice({paramTension: -1}); var v = $R.getVoice(); v.paramLoudness * 10 + v.paramTension",
          "$R:setVoice({paramLoudness = 3, paramTension = 1, bogus = 4}); $R:setVoice({paramTension = -1}); local v = $R:getVoice(); return v.paramLoudness * 10 + v.paramTension",
          29.0, "",
          [] (Fixture& f) {
              // The loudness comes from the first setVoice and has survived the second. NaN marks
              // a parameter that was never set, which is why a script reads such a one as
              // undefined or nil and not as a number.
              const auto& voice = f.track().getGroupReference (1)->voice;
              EXPECT_EQ (voice.paramLoudness, 3.0f);
              EXPECT_TRUE (std::isnan (voice.paramGender));
          } },
        { "$R.getVoice().paramLoudness === undefined", "return $R:getVoice().paramLoudness == nil", true },
        { "$R.setVoice({})", "$R:setVoice({bogus = 1})", {}, "", {}, 0 },
        { "$R.setVoice(5)", "$R:setVoice(5)", {}, "setVoice: invalid input type." },
        { "$R.setTarget($C)", "$R:setTarget($C)", {}, "setTarget: NoteGroupReference target can't be reset." },
        { "QL.create('NoteGroupReference').setTarget($M.getNote(0))", "QL:create('NoteGroupReference'):setTarget($M:getNote(1))", {},
          "setTarget: type error ('NoteGroup' expected)." },
        { "var r = QL.create('NoteGroupReference'); var none = r.getTarget() === undefined; r.setTarget($C); none && r.getTarget().getName() == 'chorus'",
          "local r = QL:create('NoteGroupReference'); local none = r:getTarget() == nil; r:setTarget($C); return none and r:getTarget():getName() == 'chorus'",
          true, "", {}, 0 },
        { "var c = $R.clone(); c.isMemoryManaged() && c.getIndexInParent() == 0 && c.getTarget().getUUID() == $C.getUUID()",
          "local c = $R:clone(); return c:isMemoryManaged() and c:getIndexInParent() == 1 and c:getTarget():getUUID() == $C:getUUID()", true, "", {}, 0 },
        { "var r = QL.create('NoteGroupReference'); r.setTimeOffset(5); r.getOnset() + r.getDuration()",
          "local r = QL:create('NoteGroupReference'); r:setTimeOffset(5); return r:getOnset() + r:getDuration()", 5, "", {}, 0 },
        // A reference the script keeps off the document outlives its removed target.
        { "var r = QL.create('NoteGroupReference', $C); $P.removeNoteGroup(0); r.getDuration()",
          "local r = QL:create('NoteGroupReference', $C); $P:removeNoteGroup(1); return r:getDuration()", {},
          "getDuration: failed to access a deleted 'NoteGroup' object (argument -1).", groupRemoved },
        { "var r = QL.create('NoteGroupReference', $C); $P.removeNoteGroup(0); r.getTarget()",
          "local r = QL:create('NoteGroupReference', $C); $P:removeNoteGroup(1); return r:getTarget()", {},
          "getTarget: failed to access a deleted 'NoteGroup' object (argument -1).", groupRemoved },
        { "var r = QL.create('NoteGroupReference', $C); $P.removeNoteGroup(0); $T.addGroupReference(r)",
          "local r = QL:create('NoteGroupReference', $C); $P:removeNoteGroup(1); $T:addGroupReference(r)", {},
          "addGroupReference: failed to access a deleted 'NoteGroup' object (argument 0).", groupRemoved },
        { "$R.setTimeOffset(0)", "$R:setTimeOffset(0)", {}, "setTimeOffset: the target track has unfinished edits.",
          [] (Fixture& f) { f.track().finishGroupReferenceEdit (1, -1, false); }, 0, "",
          [] (Fixture& f) { f.track().beginGroupReferenceEdit (1); } },
    });
}

// The main group's reference counts in getNumGroups and can be read at index 0, but
// removeGroupReference treats that index as out of bound, so a track keeps its main group.
// Removing a placement leaves the library group where it is. The removed reference counts as
// deleted for the script and cannot be added again.
TEST_P (ScriptTypes, Track)
{
    // References are kept in time order: one at offset 0 goes before the chorus, giving index 1
    // and the result 1 * 10 + 1 = 11, while a clone at the same offset goes after it at 2. The
    // target must be in the project's library, so the main group $M is refused too. Colours are
    // read as hexadecimal with alpha first; text that is no colour gives 0.
    run ({
        { "$T.getName() + '|' + $T.getNumGroups() + '|' + $T.isBounced()",
          "return $T:getName() .. '|' .. $T:getNumGroups() .. '|' .. tostring($T:isBounced())", "Unnamed Track|2|false" },
        { "$T.getDuration()", "return $T:getDuration()", 10 * quarter },
        { "$T.setDisplayColor('#80ff0000'); $T.getDisplayColor()", "$T:setDisplayColor('#80ff0000'); return $T:getDisplayColor()", "80ff0000", "",
          [] (Fixture& f) { EXPECT_EQ ((uint32_t) f.track().dispColor, 0x80ff0000u); } },
        { "$T.setDisplayColor('0xFF0000'); $T.getDisplayColor()", "$T:setDisplayColor('0xFF0000'); return $T:getDisplayColor()", "ff0000" },
        { "$T.setDisplayColor('xyz'); $T.getDisplayColor()", "$T:setDisplayColor('xyz'); return $T:getDisplayColor()", "0" },
        { "$T.setName('Lead'); $T.getName()", "$T:setName('Lead'); return $T:getName()", "Lead", "", [] (Fixture& f) { EXPECT_EQ (f.track().name, "Lead"); } },
        { "$T.setBounced(true); $T.setBounced(true); $T.isBounced()", "$T:setBounced(true); $T:setBounced(true); return $T:isBounced()", true, "",
          [] (Fixture& f) { EXPECT_TRUE (f.track().renderEnabled); }, 0 },
        { "$T.getGroupReference(2)", "return $T:getGroupReference(3)", {}, "getGroupReference: out-of-bound access (index = 2, size = 2).", {}, 1,
          "getGroupReference: out-of-bound access (index = 3, size = 2)." },
        { "$T.removeGroupReference(0)", "$T:removeGroupReference(1)", {}, "removeGroupReference: out-of-bound access (index = 0, size = 2).", {}, 1,
          "removeGroupReference: out-of-bound access (index = 1, size = 2)." },
        { "var r = $R; $T.removeGroupReference(1); r.getOnset()", "local r = $R; $T:removeGroupReference(2); return r:getOnset()", {},
          "getOnset: failed to access a deleted 'NoteGroupReference' object (argument -1).",
          [] (Fixture& f) {
              EXPECT_EQ (f.track().getNumGroupReferences(), 0);
              EXPECT_EQ (f.host.project->getNumNoteGroups(), 1);
          } },
        { "var r = $R; $T.removeGroupReference(1); $T.addGroupReference(r)", "local r = $R; $T:removeGroupReference(2); return $T:addGroupReference(r)", {},
          "addGroupReference: failed to access a deleted 'NoteGroupReference' object (argument 0).",
          [] (Fixture& f) { EXPECT_EQ (f.track().getNumGroupReferences(), 0); } },
        { "var r = QL.create('NoteGroupReference', $C); r.setTimeOffset(0); $T.addGroupReference(r) * 10 + r.getIndexInParent()",
          "local r = QL:create('NoteGroupReference', $C); r:setTimeOffset(0); return ($T:addGroupReference(r) - 1) * 10 + r:getIndexInParent() - 1", 11, "",
          [] (Fixture& f) {
              // An ASSERT in a check leaves this lambda alone: the lines below, which need the
              // second reference, are skipped, but `run` still goes on to test undo and redo.
              ASSERT_EQ (f.track().getNumGroupReferences(), 2);
              EXPECT_EQ (f.track().getGroupReference (1)->blickOffset, 0);
              // Compares addresses: the placed reference targets the library's own group and not a
              // copy with the same notes.
              EXPECT_EQ (f.track().getGroupReference (1)->getTarget(), &f.chorus());
          } },
        { "var r = $R.clone(); $T.addGroupReference(r)", "local r = $R:clone(); return $T:addGroupReference(r) - 1", 2 },
        { "$T.addGroupReference(QL.create('NoteGroupReference'))", "$T:addGroupReference(QL:create('NoteGroupReference'))", {},
          "addGroupReference: the added NoteGroupReference has no target NoteGroup." },
        { "$T.addGroupReference(QL.create('NoteGroupReference', QL.create('NoteGroup')))",
          "$T:addGroupReference(QL:create('NoteGroupReference', QL:create('NoteGroup')))", {},
          "addGroupReference: the added NoteGroupReference points to a NoteGroup that does not belong to the Track's parent project." },
        { "var r = QL.create('NoteGroupReference'); r.setTarget($M); $T.addGroupReference(r)",
          "local r = QL:create('NoteGroupReference'); r:setTarget($M); $T:addGroupReference(r)", {},
          "addGroupReference: the added NoteGroupReference points to a NoteGroup that does not belong to the Track's parent project." },
        { "$T.addGroupReference($R)", "$T:addGroupReference($R)", {}, "addGroupReference: failed to add an unmanaged 'NoteGroupReference' object (argument 0)." },
        { "var t = $T.clone(); t.isMemoryManaged() && t.getParent() === undefined && t.getNumGroups() == 2 && t.getDisplayOrder() == $T.getDisplayOrder()",
          "local t = $T:clone(); return t:isMemoryManaged() and t:getParent() == nil and t:getNumGroups() == 2 and t:getDisplayOrder() == $T:getDisplayOrder()",
          true, "", {}, 0 },
        { "var t = QL.create('Track'); t.getDisplayColor() + '|' + t.getDisplayOrder()",
          "local t = QL:create('Track'); return t:getDisplayColor() .. '|' .. (t:getDisplayOrder() - 1)", "0|-1", "", {}, 0 },
    });
}

// A mark added where one stands replaces it, so the counts below stay at 1. Marks handed to a
// script are copies: setting bpm on one leaves the axis at 120. Positions before zero are valid
// for tempo marks and are converted at the first tempo.
TEST_P (ScriptTypes, TimeAxis)
{
    // At 120 bpm the mark at four quarters lies at 2 s; one more quarter at 60 bpm takes another
    // second, so 2 * 10 + 3 = 23. Going back 0.1 s at two quarters a second is -141120000 blicks.
    // Measure 4 starts at quarter 16, and 13406400000 is quarter 19, one 3/4 measure later, so 4 *
    // 100 + 5 = 405. Without any measure mark, every position asked for is in measure 0.
    run ({
        { "$X.addTempoMark(0, 150); $X.getAllTempoMarks().length * 1000 + $X.getTempoMarkAt(0).bpm",
          "$X:addTempoMark(0, 150); return #$X:getAllTempoMarks() * 1000 + $X:getTempoMarkAt(0).bpm", 1150.0, "",
          [] (Fixture& f) { EXPECT_EQ (f.host.project->getTimeAxis().getTempoMarks()[0].bpm, 150.0); } },
        { "$X.addTempoMark(2822400000, 60); $X.getAllTempoMarks()[1].positionSeconds * 10 + $X.getSecondsFromBlick(3528000000)",
          "$X:addTempoMark(2822400000, 60); return $X:getAllTempoMarks()[2].positionSeconds * 10 + $X:getSecondsFromBlick(3528000000)", 23.0 },
        { "$X.addTempoMark(-705600000, 60); $X.getAllTempoMarks()[0].position",
          "$X:addTempoMark(-705600000, 60); return $X:getAllTempoMarks()[1].position", -quarter },
        { "$X.getBlickFromSeconds(-0.1)", "return $X:getBlickFromSeconds(-0.1)", (juce::int64) -141120000 },
        { "$X.addMeasureMark(4, 3, 4); $X.getMeasureMarkAt(4).positionBlick / 2822400000 * 100 + $X.getMeasureAt(13406400000)",
          "$X:addMeasureMark(4, 3, 4); return $X:getMeasureMarkAt(4).positionBlick // 2822400000 * 100 + $X:getMeasureAt(13406400000)", 405 },
        { "$X.addMeasureMark(0, 6, 8); $X.getAllMeasureMarks().length * 10 + $X.getMeasureMarkAtBlick(100).numerator",
          "$X:addMeasureMark(0, 6, 8); return #$X:getAllMeasureMarks() * 10 + $X:getMeasureMarkAtBlick(100).numerator", 16 },
        { "$X.addMeasureMark(2, 3, 0)", "$X:addMeasureMark(2, 3, 0)", {}, "addMeasureMark: invalid time signature." },
        { "$X.addMeasureMark(0, 0, 4)", "$X:addMeasureMark(0, 0, 4)", {}, "addMeasureMark: invalid time signature." },
        { "$X.addMeasureMark(2000000, 4, 4)", "$X:addMeasureMark(2000000, 4, 4)", {}, "addMeasureMark: the measure is out of range." },
        { "$X.addTempoMark(0, 0)", "$X:addTempoMark(0, 0)", {}, "addTempoMark: the tempo must be a positive number." },
        { "$X.addTempoMark(5)", "$X:addTempoMark(5)", {}, "addTempoMark: 2 argument(s) expected, got 1." },
        { "$X.removeTempoMark(5)", "return $X:removeTempoMark(5)", false, "", {}, 0 },
        { "$X.removeMeasureMark(0) && $X.getMeasureMarkAt(3) === undefined && $X.getMeasureAt(99999999999) == 0",
          "return $X:removeMeasureMark(0) and $X:getMeasureMarkAt(3) == nil and $X:getMeasureAt(99999999999) == 0", true },
        { "var c = $X.clone(); c.addTempoMark(0, 60); c.isMemoryManaged() && c.getTempoMarkAt(0).bpm + $X.getTempoMarkAt(0).bpm == 180",
          "local c = $X:clone(); c:addTempoMark(0, 60); return c:isMemoryManaged() and c:getTempoMarkAt(0).bpm + $X:getTempoMarkAt(0).bpm == 180", true, "", {}, 0 },
        { "var m = $X.getAllTempoMarks()[0]; m.bpm = 1; $X.getTempoMarkAt(0).bpm", "local m = $X:getAllTempoMarks()[1]; m.bpm = 1; return $X:getTempoMarkAt(0).bpm", 120.0, "", {}, 0 },
    });
}

// getNoteGroup finds library groups, by index or by UUID, so the UUID of a main group gives
// undefined. A group must be in the project before a track that refers to it is added. A track
// outside a project takes a reference to a group of no project, and the mistake is then reported
// by addTrack.
TEST_P (ScriptTypes, Project)
{
    // An index past the end appends: the first group goes to 0, the one asked for at 10 lands at
    // 2, and 0 * 10 + 2 = 2. After addTrack the track is no longer the script's, so the 10 is not
    // added and the result is its index, 1. In the last case a new project has one track, and
    // isMemoryManaged adds 1 to make 2.
    run ({
        { "[$P.getNumTracks(), $P.getNumNoteGroupsInLibrary(), $P.getDuration(), $P.getFileName()]",
          "return {$P:getNumTracks(), $P:getNumNoteGroupsInLibrary(), $P:getDuration(), $P:getFileName()}",
          juce::Array<juce::var> { 1, 1, 10 * quarter, "" } },
        { "$P.getNoteGroup($C.getUUID()).getName() + '|' + ($P.getNoteGroup($M.getUUID()) === undefined)",
          "return $P:getNoteGroup($C:getUUID()):getName() .. '|' .. tostring($P:getNoteGroup($M:getUUID()) == nil)", "chorus|true" },
        { "$P.getNoteGroup(1)", "return $P:getNoteGroup(2)", {}, "getNoteGroup: out-of-bound access (index = 1, size = 1).", {}, 1,
          "getNoteGroup: out-of-bound access (index = 2, size = 1)." },
        { "$P.getTrack(1)", "return $P:getTrack(0)", {}, "getTrack: out-of-bound access (index = 1, size = 1).", {}, 1,
          "getTrack: out-of-bound access (index = 0, size = 1)." },
        { "$P.addNoteGroup(QL.create('NoteGroup'), 0) * 10 + $P.addNoteGroup(QL.create('NoteGroup'), 10)",
          "return ($P:addNoteGroup(QL:create('NoteGroup'), 1) - 1) * 10 + $P:addNoteGroup(QL:create('NoteGroup'), 11) - 1", 2, "",
          [] (Fixture& f) {
              EXPECT_EQ (f.host.project->getNumNoteGroups(), 3);
              EXPECT_EQ (f.host.project->getNoteGroup (1)->getName(), "chorus");
          } },
        { "$P.addNoteGroup($C)", "$P:addNoteGroup($C)", {}, "addNoteGroup: failed to add an unmanaged 'NoteGroup' object (argument 0)." },
        { "$P.addNoteGroup()", "$P:addNoteGroup()", {}, "addNoteGroup: 1 argument(s) expected, got 0." },
        { "var r = $R; $P.removeNoteGroup(0); r.getOnset()", "local r = $R; $P:removeNoteGroup(1); return r:getOnset()", {},
          "getOnset: failed to access a deleted 'NoteGroupReference' object (argument -1).",
          [] (Fixture& f) {
              EXPECT_EQ (f.host.project->getNumNoteGroups(), 0);
              EXPECT_EQ (f.track().getNumGroupReferences(), 0);
          } },
        { "var t = QL.create('Track'); $P.addTrack(t) + (t.isMemoryManaged() ? 10 : 0)",
          "local t = QL:create('Track'); return $P:addTrack(t) - 1 + (t:isMemoryManaged() and 10 or 0)", 1, "",
          [] (Fixture& f) {
              ASSERT_EQ (f.host.project->getNumTracks(), 2);
              // Joining the project gives the track what it lacked: an order after the existing
              // tracks, a numbered name and a colour. A track the script has just created has
              // order -1 and colour 0.
              EXPECT_GT (f.host.project->getTrack (1)->dispOrder, f.host.project->getTrack (0)->dispOrder);
              EXPECT_EQ (f.host.project->getTrack (1)->name, "Unnamed Track 1");
              EXPECT_NE (f.host.project->getTrack (1)->dispColor, 0);
          } },
        { "$P.addTrack($T.clone())", "return $P:addTrack($T:clone()) - 1", 1, "",
          [] (Fixture& f) { EXPECT_EQ (f.host.project->getTrack (1)->getGroupReference (1)->getTarget(), &f.chorus()); } },
        { "QL.create('Project').addTrack($T.clone())", "QL:create('Project'):addTrack($T:clone())", {},
          "addTrack: the added track contains a NoteGroupReference pointing to a NoteGroup that does not belong to this project." },
        { "var t = QL.create('Track'); t.addGroupReference(QL.create('NoteGroupReference', QL.create('NoteGroup'))); $P.addTrack(t)",
          "local t = QL:create('Track'); t:addGroupReference(QL:create('NoteGroupReference', QL:create('NoteGroup'))); $P:addTrack(t)", {},
          "addTrack: the added track contains a NoteGroupReference pointing to a NoteGroup that does not belong to this project." },
        { "var t = $T; var n = $M.getNote(0); var x = $X; $P.removeTrack(0); n.getLyrics()",
          "local t = $T; local n = $M:getNote(1); $P:removeTrack(1); return n:getLyrics()", {},
          "getLyrics: failed to access a deleted 'Note' object (argument -1).",
          [] (Fixture& f) { EXPECT_EQ (f.host.project->getNumTracks(), 0); } },
        { "$T.setName('a'); $P.newUndoRecord(); $T.setName('b')", "$T:setName('a'); $P:newUndoRecord(); $T:setName('b')", {}, "",
          [] (Fixture& f) {
              // One undo takes back the second name alone, which shows that newUndoRecord split
              // the run in two. The redo returns to the state the script left, so that the two
              // undo steps `run` takes next start from the right place.
              f.host.undo.undo();
              EXPECT_EQ (f.track().name, "a");
              f.host.undo.redo();
          },
          2 },
        { "var p = QL.create('Project'); p.newUndoRecord(); p.getNumTracks() + p.isMemoryManaged()",
          "local p = QL:create('Project'); p:newUndoRecord(); return p:getNumTracks() + (p:isMemoryManaged() and 1 or 0)", 2, "", {}, 0 },
    });
}

// A call that would take the project beyond what it may hold (and so beyond what the studio could
// save and open again) is refused, the document unchanged; one that reaches the bound is not.
TEST_P (ScriptTypes, CallsThatWouldCrossAProjectBoundAreRefused)
{
    using ProjectBounds::Tense;
    // A bound with a script that adds one item towards it. These rows do not fit TypeCase, because
    // the same script has to succeed at one below the bound and be refused at it.
    struct Case
    {
        const char* js;
        const char* lua;
        // The quantity that is bounded, read from the document after each run: tracks, library
        // groups, notes in the main group, or notes in the whole project.
        std::function<int64_t (Fixture&)> count;
        int64_t bound;
        // Brings that quantity up to the given number natively, without a script call per item. It
        // adds to what the fixture already holds, so the number is a total and not an amount to
        // add.
        std::function<void (Fixture&, int64_t)> fillTo;
        // A juce::String, unlike the literal in TypeCase, because it is put together at run time
        // from the method's name and the wording ProjectBounds gives for the bound.
        juce::String error;
    };
    const auto notesInAll = [] (Fixture& f) { return ProjectBounds::countNotes (*f.host.project); };
    const project_test::NoteSupply supply;
    const auto fillNotesTo = [&supply] (Fixture& f, int64_t count) { supply.fillUpTo (*f.host.project, count); };
    // The same addNote script appears twice, once against the bound of a single group and once
    // against that of the whole project. The last two rows reach the project's bound without
    // addNote on the document: the note comes in with the track or the group that holds it, so
    // those calls must count what they bring.
    const Case cases[] = {
        { "$P.addTrack(QL.create('Track'))", "$P:addTrack(QL:create('Track'))", [] (Fixture& f) { return (int64_t) f.host.project->getNumTracks(); },
          ProjectBounds::maximumTracks,
          [] (Fixture& f, int64_t count) {
              while (f.host.project->getNumTracks() < count)
                  f.host.project->addTrack (std::make_unique<Track>(), -1, false);
          },
          "addTrack: " + ProjectBounds::tooManyTracks (Tense::wouldHold) },
        { "$P.addNoteGroup(QL.create('NoteGroup'))", "$P:addNoteGroup(QL:create('NoteGroup'))",
          [] (Fixture& f) { return (int64_t) f.host.project->getNumNoteGroups(); }, ProjectBounds::maximumLibraryGroups,
          [] (Fixture& f, int64_t count) {
              while (f.host.project->getNumNoteGroups() < count)
                  f.host.project->addNoteGroup (std::make_unique<NoteGroup> ("g"), -1, false);
          },
          "addNoteGroup: " + ProjectBounds::tooManyLibraryGroups (Tense::wouldHold) },
        { "$M.addNote(QL.create('Note'))", "$M:addNote(QL:create('Note'))", [] (Fixture& f) { return (int64_t) f.mainGroup().getNumNotes(); },
          ProjectBounds::maximumNotesPerGroup,
          [] (Fixture& f, int64_t count) {
              while (f.mainGroup().getNumNotes() < count)
              {
                  auto note = std::make_unique<Note>();
                  // Each new note starts where the last one ends: with three notes present the
                  // next starts at quarter 3. The cast comes before the multiplication, so the
                  // product is 64-bit.
                  note->onset = (int64_t) f.mainGroup().getNumNotes() * quarter;
                  note->duration = quarter;
                  f.mainGroup().insertNoteSorted (std::move (note));
              }
          },
          "addNote: " + ProjectBounds::tooManyNotesInAGroup (Tense::wouldHold) },
        { "$M.addNote(QL.create('Note'))", "$M:addNote(QL:create('Note'))", notesInAll, ProjectBounds::maximumNotes, fillNotesTo,
          "addNote: " + ProjectBounds::tooManyNotes (Tense::wouldHold) },
        { "var t = QL.create('Track'); t.getGroupReference(0).getTarget().addNote(QL.create('Note')); $P.addTrack(t)",
          "local t = QL:create('Track'); t:getGroupReference(1):getTarget():addNote(QL:create('Note')); $P:addTrack(t)", notesInAll,
          ProjectBounds::maximumNotes, fillNotesTo, "addTrack: " + ProjectBounds::tooManyNotes (Tense::wouldHold) },
        { "var g = QL.create('NoteGroup'); g.addNote(QL.create('Note')); $P.addNoteGroup(g)",
          "local g = QL:create('NoteGroup'); g:addNote(QL:create('Note')); $P:addNoteGroup(g)", notesInAll, ProjectBounds::maximumNotes,
          fillNotesTo, "addNoteGroup: " + ProjectBounds::tooManyNotes (Tense::wouldHold) },
    };
    const bool lua = GetParam().isLua;
    for (const auto& c : cases)
    {
        const auto code = expand (lua ? c.lua : c.js, lua);
        SCOPED_TRACE (code);
        Fixture fixture;
        // Leaves room for exactly one more. The first run must fill it and the second must be
        // refused, which would show a bound that is off by one in either direction.
        c.fillTo (fixture, c.bound - 1);
        auto engine = GetParam().make (&fixture.host);
        RecordingErrorHandler errors;
        engine->setErrorHandler (&errors);

        // The script creates its objects anew on each run, so the second run is refused for the
        // bound and not for adding an object that is already in the document.
        engine->evaluate (code);
        EXPECT_TRUE (errors.errors.isEmpty()) << errors.errors.joinIntoString ("\n");
        EXPECT_EQ (c.count (fixture), c.bound);

        // Drops the record of the first, accepted call. Without this canUndo() below would be true
        // whatever the refused call did.
        fixture.host.undo.clearUndoHistory();
        engine->evaluate (code);
        // The first run left no report, so this text is the second run's alone. The count and the
        // empty history then show that the call was refused before it changed anything.
        EXPECT_EQ (errors.errors.joinIntoString ("\n"), "invocation: " + c.error);
        EXPECT_EQ (c.count (fixture), c.bound);
        EXPECT_FALSE (fixture.host.undo.canUndo());
    }
}

// A script that builds what a user would: a library group of notes placed on a new track.
TEST_P (ScriptTypes, ATrackWithNotesMadeByAScriptUndoesAsOneStep)
{
    // The group joins the library before the track is added, the order addTrack needs for the
    // reference on it. The undo count is left at its default of 1, so the group, its notes and the
    // track must all go in one step.
    run ({
        { "var g = QL.create('NoteGroup'); g.setName('melody');\n"
          "for (var i = 0; i < 4; ++i) { var n = QL.create('Note'); n.setTimeRange(i * QL.QUARTER, QL.QUARTER); n.setPitch(60 + i); n.setLyrics('la'); g.addNote(n); }\n"
          "var r = QL.create('NoteGroupReference'); r.setTarget(g); r.setTimeOffset(4 * QL.QUARTER);\n"
          "var p = QL.getProject(); p.addNoteGroup(g); var t = QL.create('Track'); t.setName('Harmony'); t.addGroupReference(r); p.addTrack(t)",
          "local g = QL:create('NoteGroup'); g:setName('melody')\n"
          "for i = 0, 3 do local n = QL:create('Note'); n:setTimeRange(i * QL.QUARTER, QL.QUARTER); n:setPitch(60 + i); n:setLyrics('la'); g:addNote(n) end\n"
          "local r = QL:create('NoteGroupReference'); r:setTarget(g); r:setTimeOffset(4 * QL.QUARTER)\n"
          "local p = QL:getProject(); p:addNoteGroup(g); local t = QL:create('Track'); t:setName('Harmony'); t:addGroupReference(r); return p:addTrack(t) - 1",
          1, "",
          [] (Fixture& f) {
              ASSERT_EQ (f.host.project->getNumTracks(), 2);
              auto& track = *f.host.project->getTrack (1);
              EXPECT_EQ (track.name, "Harmony");
              ASSERT_EQ (track.getNumGroupReferences(), 1);
              auto* group = track.getGroupReference (1)->getTarget();
              // The chorus holds index 0, so the new group is at 1. Comparing addresses shows that
              // the reference made while the script still owned the group follows it into the
              // library.
              ASSERT_EQ (group, f.host.project->getNoteGroup (1));
              EXPECT_EQ (group->getName(), "melody");
              ASSERT_EQ (group->getNumNotes(), 4);
              EXPECT_EQ (group->getNote (3)->pitch, 63);
              // The melody starts at quarter 4 and lasts four quarters, so it ends at 8. The
              // chorus, which ends at 10, still sets the project's length.
              EXPECT_EQ (f.host.project->getDuration(), 10 * quarter);
          } },
    });
}

// A reference keeps a group that only the script owns alive after the script let go of the
// group itself; the group goes with the reference (the sanitizers see both).
TEST_P (ScriptTypes, AReferenceKeepsItsScriptOwnedTargetAlive)
{
    // The inner function, or Lua's do block, drops the last variable that names the group, and the
    // collector runs before the target is read. A group held by its script value alone would be
    // gone by then. The first case also clones the reference, which must share the same group,
    // hence "keptkept". In the second the reference belongs to a script-owned track, at index 1
    // behind the track's main group.
    run ({
        { "var r = QL.create('NoteGroupReference');\n(function() { var g = QL.create('NoteGroup'); g.setName('kept'); r.setTarget(g); })();\n"
          "Duktape.gc(); Duktape.gc(); r.getTarget().getName() + r.clone().getTarget().getName()",
          "local r = QL:create('NoteGroupReference')\ndo local g = QL:create('NoteGroup'); g:setName('kept'); r:setTarget(g) end\n"
          "collectgarbage(); collectgarbage(); return r:getTarget():getName() .. r:clone():getTarget():getName()",
          "keptkept", "", {}, 0 },
        { "var t = QL.create('Track');\n(function() { var r = QL.create('NoteGroupReference', QL.create('NoteGroup')); t.addGroupReference(r); })();\n"
          "Duktape.gc(); t.getGroupReference(1).getTarget().getName()",
          "local t = QL:create('Track')\ndo local r = QL:create('NoteGroupReference', QL:create('NoteGroup')); t:addGroupReference(r) end\n"
          "collectgarbage(); return t:getGroupReference(2):getTarget():getName()",
          "Group", "", {}, 0 },
    });
}

// Runs the suite once for each engine kind and uses the kind's name in the test names. GoogleTest
// accepts only unique names of letters, digits and underscores there, so a new kind needs one of
// that form.
INSTANTIATE_TEST_SUITE_P (Engines, ScriptTypes, ::testing::ValuesIn (scriptEngineKinds()), [] (const auto& info) { return std::string (info.param.name); });
} // namespace

// The same through the factory alone, without a collector in between: the group lives exactly
// as long as the last of its script value and the reference that targets it.
TEST (ScriptOwnership, AScriptOwnedGroupLivesUntilItsLastHolderGoes)
{
    ScriptTestHost host;
    ScriptableObjectFactory factory (&host);
    auto group = factory.createObject ("NoteGroup", {});
    auto reference = factory.createObject ("NoteGroupReference", group);
    auto* native = dynamic_cast<NoteGroupReference*> (ScriptableObjectFactory::getObject (reference));
    ASSERT_NE (native, nullptr);
    // Watches the group without keeping it alive. A shared handle here would be one more holder,
    // and the last check could not pass.
    std::weak_ptr<PartiallyManagedObject::OwnershipTracker> groupLifetime = ScriptableObjectFactory::getObject (group)->lifetimeHandle;

    // Lets go of the script value, which leaves the reference as the one holder. The next line is
    // an ASSERT because reading the target's name after it would touch freed memory if the group
    // had gone.
    group = juce::var();
    ASSERT_FALSE (groupLifetime.expired());
    EXPECT_EQ (native->getTarget()->getName(), "Group");

    // Destroys the reference and with it the last hold on the group, which must end at once since
    // no collector is involved. `native` points into the reference and must not be used from here
    // on.
    reference = juce::var();
    EXPECT_TRUE (groupLifetime.expired());
}

// A script object of something the user deleted, or of a project that was closed, answers
// with an error on every call.
TEST (ScriptOwnership, ObjectsOfAClosedProjectAnswerWithErrors)
{
    for (const auto& kind : scriptEngineKinds())
    {
        SCOPED_TRACE (kind.name);
        ScriptTestHost host;
        host.fillMainGroup (1);
        RecordingErrorHandler errors;
        auto engine = kind.make (&host);
        engine->setErrorHandler (&errors);
        // The names are made global, without `local` in Lua and by a top-level `var` in
        // ECMAScript, so that the later execute calls on the same engine still find them.
        engine->execute (kind.isLua ? "axis = QL:getProject():getTimeAxis(); note = QL:getProject():getTrack(1):getGroupReference(1):getTarget():getNote(1)"
                                    : "var axis = QL.getProject().getTimeAxis(); var note = QL.getProject().getTrack(0).getGroupReference(0).getTarget().getNote(0);");
        ASSERT_TRUE (errors.errors.isEmpty()) << errors.errors.joinIntoString ("\n");

        // Destroys the old project, and its axis and note with it, while the engine and its two
        // script values live on. The values must notice this by themselves, as nothing tells the
        // engine.
        host.project = std::make_unique<Project>();
        // The two calls are run separately because an error ends the script it occurs in: in one
        // script the note's call would never be reached.
        engine->execute (kind.isLua ? "axis:addTempoMark(0, 90)" : "axis.addTempoMark(0, 90);");
        engine->execute (kind.isLua ? "note:setLyrics('gone')" : "note.setLyrics('gone');");
        // One report for each call, in the order they were made. Argument -1 names the object the
        // method was called on, so both are refused for the object itself, before their arguments
        // matter.
        EXPECT_EQ (errors.errors.joinIntoString ("\n"), "invocation: addTempoMark: failed to access a deleted 'TimeAxis' object (argument -1).\n"
                                                         "invocation: setLyrics: failed to access a deleted 'Note' object (argument -1).");
    }
}
