// A script's loop of edits over every note of a phrase, run from the Scripts menu of the main
// window with every listener attached and the synthetic voices on the tracks: the run reaches the
// listeners as one change, so what they redo grows with the notes, not with their square; the run
// undoes as one step; a note the run removed is gone at once for the script.
#include "app/tests/VoicedPianoRollWindowFixture.h"
#include "scripting/manager/ScriptManager.h"

namespace
{
using namespace window_test;

constexpr int phraseNotes = 240;
constexpr int64_t phraseStep = Q / 2;

struct ScriptEditsInWindow : VoicedPianoRollInWindow
{
    void SetUp() override
    {
        VoicedPianoRollInWindow::SetUp();
        // One legato phrase: the overlay's phrase around any note is every note.
        for (int i = 0; i < phraseNotes; ++i)
            group().addNote (makeNote (i * phraseStep, phraseStep, 60 + i % 5), -1, false);
        undoManager().clearUndoHistory();
        settle();
        arrangement().createComponentSnapshot (arrangement().getLocalBounds());
        ASSERT_NE (model->getAutomaticPitch().getInstantModeProcessor(), nullptr);
        ApplicationPaths::getScriptsFolder().deleteRecursively();
        ASSERT_TRUE (ApplicationPaths::getScriptsFolder().createDirectory());
    }

    // The script as the only one of the Scripts menu, run from there; what it did meanwhile.
    ListenerWork runScript (const juce::String& fileName, const juce::String& text)
    {
        ApplicationPaths::getScriptsFolder().deleteRecursively();
        ApplicationPaths::getScriptsFolder().createDirectory();
        EXPECT_TRUE (ApplicationPaths::getScriptsFolder().getChildFile (fileName).replaceWithText (text));
        invoke (C::scriptsRescan);
        EXPECT_EQ (model->getScriptManager().getNumItems(), 1);
        const auto before = work->soFar();
        invoke (ScriptManager::firstCommandId);
        return work->soFar() - before;
    }
    juce::String lastScriptError() { return model->getScriptManager().getItem (ScriptManager::firstCommandId)->lastError; }

    std::vector<juce::String> notes()
    {
        std::vector<juce::String> all;
        for (int i = 0; i < group().getNumNotes(); ++i)
        {
            const auto& n = *group().getNote (i);
            all.push_back (n.lyrics + " " + juce::String (n.pitch) + " " + juce::String (n.onset));
        }
        return all;
    }
};

// The body of main() in both languages, around a loop over every note (`note` in its body).
juce::String everyNoteInLua (const juce::String& loopBody)
{
    return "function getClientInfo() return { name = 'Every Note' } end\n"
           "function main()\n"
           "  local group = QL:getProject():getTrack(1):getGroupReference(1):getTarget()\n"
           "  for i = 1, group:getNumNotes() do\n"
           "    local note = group:getNote(i)\n"
           "    "
           + loopBody
           + "\n"
             "  end\n"
             "  QL:finish()\n"
             "end\n";
}
juce::String everyNoteInJs (const juce::String& loopBody)
{
    return "function getClientInfo() { return { name: 'Every Note' }; }\n"
           "function main() {\n"
           "  var group = QL.getProject().getTrack(0).getGroupReference(0).getTarget();\n"
           "  for (var i = 0; i < group.getNumNotes(); ++i) {\n"
           "    var note = group.getNote(i);\n"
           "    "
           + loopBody
           + "\n"
             "  }\n"
             "  QL.finish();\n"
             "}\n";
}

TEST_F (ScriptEditsInWindow, ALoopOfEditsOverEveryNoteIsOneChangeAndUndoesAsOneStep)
{
    struct Case
    {
        const char* what;
        juce::String fileName, text;
        std::function<void (const Note&, int index)> check;
    };
    const auto lyricIsLu = [] (const Note& n, int) { EXPECT_EQ (n.lyrics, "lu"); };
    const auto octaveUp = [] (const Note& n, int i) { EXPECT_EQ (n.pitch, 72 + i % 5); };
    // Each note moves a quarter later, past the next note's onset: the order changes as the
    // loop goes, as moves of a user's script do.
    const auto quarterLater = [] (const Note& n, int i) { EXPECT_EQ (n.onset, i * phraseStep + Q); };
    const Case cases[] = {
        { "lyrics in Lua (the README's loop)", "lyrics.lua", everyNoteInLua ("note:setLyrics('lu')"), lyricIsLu },
        { "lyrics in ECMAScript", "lyrics.js", everyNoteInJs ("note.setLyrics('lu');"), lyricIsLu },
        { "pitch in Lua", "pitch.lua", everyNoteInLua ("note:setPitch(note:getPitch() + 12)"), octaveUp },
        { "pitch in ECMAScript", "pitch.js", everyNoteInJs ("note.setPitch(note.getPitch() + 12);"), octaveUp },
        { "onset in Lua", "onset.lua", everyNoteInLua ("group:getNote(group:getNumNotes() + 1 - i):setOnset(group:getNote(group:getNumNotes() + 1 - i):getOnset() + " + juce::String (Q) + ")"), quarterLater },
        { "onset in ECMAScript", "onset.js", everyNoteInJs ("var last = group.getNote(group.getNumNotes() - 1 - i); last.setOnset(last.getOnset() + " + juce::String (Q) + ");"), quarterLater },
    };
    const auto original = notes();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto done = runScript (c.fileName, c.text);
        EXPECT_EQ (lastScriptError(), "");
        ASSERT_EQ (group().getNumNotes(), phraseNotes);
        for (int i = 0; i < phraseNotes; ++i)
        {
            SCOPED_TRACE (i);
            c.check (*group().getNote (i), i);
        }
        done.expectProportionate (phraseNotes, 1);
        done.expectLinearForEveryReceiver (phraseNotes);

        press (C::editUndo);
        EXPECT_EQ (notes(), original);
        EXPECT_FALSE (undoManager().canUndo());
    }
}

// A run that edits every note, removes every other one and then uses a removed note: the script
// fails at that call, the notes it kept are edited, and the run undoes whole.
TEST_F (ScriptEditsInWindow, ANoteTheRunRemovedIsGoneAtOnceForTheScript)
{
    const auto original = notes();
    const std::pair<const char*, juce::String> scripts[] = {
        { "removal.lua", "function getClientInfo() return { name = 'Removal' } end\n"
                         "function main()\n"
                         "  local group = QL:getProject():getTrack(1):getGroupReference(1):getTarget()\n"
                         "  for i = 1, group:getNumNotes() do group:getNote(i):setLyrics('lu') end\n"
                         "  local removed = group:getNote(1)\n"
                         "  for i = group:getNumNotes() - 1, 1, -2 do group:removeNote(i) end\n"
                         "  removed:setLyrics('gone')\n"
                         "end\n" },
        { "removal.js", "function getClientInfo() { return { name: 'Removal' }; }\n"
                        "function main() {\n"
                        "  var group = QL.getProject().getTrack(0).getGroupReference(0).getTarget();\n"
                        "  for (var i = 0; i < group.getNumNotes(); ++i) group.getNote(i).setLyrics('lu');\n"
                        "  var removed = group.getNote(0);\n"
                        "  for (var i = group.getNumNotes() - 2; i >= 0; i -= 2) group.removeNote(i);\n"
                        "  removed.setLyrics('gone');\n"
                        "}\n" },
    };
    for (const auto& [fileName, text] : scripts)
    {
        SCOPED_TRACE (fileName);
        runScript (fileName, text);
        EXPECT_TRUE (lastScriptError().contains ("failed to access a deleted 'Note' object")) << lastScriptError();
        clickInModalDialog ("OK"); // the error's box
        settle();
        ASSERT_EQ (group().getNumNotes(), phraseNotes / 2);
        for (int i = 0; i < phraseNotes / 2; ++i)
            EXPECT_EQ (group().getNote (i)->lyrics, "lu") << i;

        press (C::editUndo);
        EXPECT_EQ (notes(), original);
    }
}

// A run that adds a note and removes it again: the piano roll made a bar for the note and let it
// go while the run's reactions waited, and once they run it shows the group's notes, each with
// its bar, and keeps no bar of the note that passed.
TEST_F (ScriptEditsInWindow, ANoteTheRunAddedAndRemovedLeavesNoBar)
{
    runScript ("passing.lua", "function getClientInfo() return { name = 'Passing' } end\n"
                              "function main()\n"
                              "  local group = QL:getProject():getTrack(1):getGroupReference(1):getTarget()\n"
                              "  local note = QL:create('Note')\n"
                              "  note:setTimeRange(" + juce::String (Q / 4) + ", " + juce::String (Q) + ")\n"
                              "  group:removeNote(group:addNote(note))\n"
                              "  QL:finish()\n"
                              "end\n");
    EXPECT_EQ (lastScriptError(), "");
    settle();
    ASSERT_EQ (group().getNumNotes(), phraseNotes);
    ASSERT_EQ (mainArea().getNumNoteBars(), phraseNotes);
    int barChildren = 0;
    for (auto* child : mainArea().getChildren())
        barChildren += dynamic_cast<NoteBar*> (child) != nullptr ? 1 : 0;
    EXPECT_EQ (barChildren, phraseNotes) << "the passing note's bar is let go";
    for (int i = 0; i < phraseNotes; ++i)
        EXPECT_EQ (bar (i).getNote(), &note (i)) << i;
    toolkit_test::saveScreenshot (toolkit_test::paint (pianoRoll()), "piano-roll-after-a-run-added-and-removed-a-note");
}
} // namespace

// The phonemes a run asks for after it changed a lyric are still to come: the change reaches the
// lyrics processor when the run's changes settle, and until then its results are of the notes as
// they were.
TEST_F (ScriptEditsInWindow, PhonemesAskedForAfterALyricChangedInTheRunAreStillToCome)
{
    const auto allConverted = [this] {
        const auto* entry = model->getLyricsResults().getGroup (0, 0);
        return entry != nullptr && (int) entry->notes.size() == phraseNotes
               && std::none_of (entry->notes.begin(), entry->notes.end(), [] (const auto& n) { return n.pending; });
    };
    ASSERT_TRUE (ql::testing::runMessageLoopUntil (allConverted, ql::testing::heavyWorkTimeoutMs));
    runScript ("phonemes.lua", "function getClientInfo() return { name = 'Phonemes' } end\n"
                               "function main()\n"
                               "  local placed = QL:getProject():getTrack(1):getGroupReference(1)\n"
                               "  local before = QL:getPhonemesForGroup(placed)\n"
                               "  placed:getTarget():getNote(1):setLyrics('lu')\n"
                               "  local after = QL:getPhonemesForGroup(placed)\n"
                               "  placed:getTarget():getNote(2):setLyrics(type(before) .. ' ' .. type(after))\n"
                               "  QL:finish()\n"
                               "end\n");
    EXPECT_EQ (lastScriptError(), "");
    EXPECT_EQ (group().getNote (1)->lyrics, "table number");
}
