// Small edits a user makes in a group of many notes, in the main window with the synthetic voices
// on the tracks and rendering on: one note moved by a drag and by a key, one lyric typed, one note
// deleted and its undo, one drawn with the pencil, one changed by a script. Every receiver of the
// project's events, taken from the model's route and the window's, answers each with work that
// grows with what changed, not with the group: a receiver that walks every note of the group for
// one note's change fails, however it was added to the routes.
#include "app/tests/VoicedPianoRollWindowFixture.h"
#include "model/CompoundChange.h"
#include "scripting/manager/ScriptManager.h"

#include <set>
#include <string>

// Named, not anonymous: the suites of a folder are compiled together, and their helpers must not meet.
namespace small_edits_test
{
using namespace window_test;

// Phrases of eight legato eighth notes with an eighth's rest between them, as a song has them.
constexpr int numNotes = 4000, phraseNotes = 8;
constexpr int64_t eighth = Q / 2;

// What one note's change may cost a receiver, whatever the group holds: its steps to look the
// note and its phrase up, the bars in view it places again, the entries it moves.
constexpr uint64_t workOfOneNotesChange = 400;

int64_t onsetOf (int index)
{
    return ((index / phraseNotes) * (phraseNotes + 1) + index % phraseNotes) * eighth;
}

struct SmallEditsInALargeGroup : VoicedPianoRollInWindow
{
    void SetUp() override
    {
        VoicedPianoRollInWindow::SetUp();
        {
            // Added in one change, as an import or a paste adds them.
            const CompoundChange change;
            for (int i = 0; i < numNotes; ++i)
                group().addNote (makeNote (onsetOf (i), eighth, 60 + i % 5), -1, false);
        }
        system().setTimeLimits (0.0, (double) (onsetOf (numNotes) + Q));
        system().setTimeLeft (0.0);
        undoManager().clearUndoHistory();
        settle();
        ASSERT_EQ (group().getNumNotes(), numNotes);
        // The work the notes' arrival set off has found the voice's engine and ended, so that
        // what an edit sets off is the same on every run: its render reaching on to the next rest
        // the engine skips, and no generation of the whole group still running to take in.
        const auto* rendered = model->getProjectManager()->getGroupManager (0, 0);
        const auto* instantMode = model->getAutomaticPitch().getInstantModeProcessor();
        ASSERT_TRUE (rendered != nullptr && instantMode != nullptr);
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return rendered->editsReachThePhraseEnd() && instantMode->getNumJobs() == 0; },
                                                       ql::testing::heavyWorkTimeoutMs));
        // The arrangement's block of the group has been painted: it measures the notes again to
        // know whether what it painted still fits.
        arrangement().createComponentSnapshot (arrangement().getLocalBounds());
        ApplicationPaths::getScriptsFolder().deleteRecursively();
        ASSERT_TRUE (ApplicationPaths::getScriptsFolder().createDirectory());
    }

    PianoRollModel& flags() { return editorModel().getPianoRollModel(); }
    void type (const juce::String& text)
    {
        for (auto c : text)
            window->getPeer()->handleKeyPress (juce::KeyPress ((int) c, {}, c));
    }
    void runScript (const juce::String& text)
    {
        EXPECT_TRUE (ApplicationPaths::getScriptsFolder().getChildFile ("one.lua").replaceWithText (text));
        invoke (C::scriptsRescan);
        ASSERT_EQ (model->getScriptManager().getNumItems(), 1);
        invoke (ScriptManager::firstCommandId);
        EXPECT_EQ (model->getScriptManager().getItem (ScriptManager::firstCommandId)->lastError, "");
    }
};

TEST_F (SmallEditsInALargeGroup, EveryReceiverAnswersOneNotesChangeWithoutWalkingTheGroup)
{
    const auto moved = 10, typed = 13, deleted = 20; // all in view
    struct Case
    {
        const char* what;
        std::function<void()> act;
        std::function<void()> check;
        // Receivers that still make one pass over the group's notes when a note comes or goes:
        // the lyrics processor keeps its entries in one array in note order and shifts those
        // after the place; the track editor's bars are children of one component, which finds
        // and shifts them in one array when a bar is taken off. Bound to that one pass.
        // Render scheduling makes one for every change of the gesture: what an edit renders
        // again runs on to the next rest the voice's engine skips, and it steps over the notes
        // after the edit and the rests between them to find it, here (rests of an eighth) up to
        // the group's end.
        std::set<std::string> onePass = {};
        int changes = 1;
    };
    const std::set<std::string> lyricsEntriesShift { "lyrics processor" }, lyricsEntriesAndBarsShift { "lyrics processor", "track editor" };
    const std::vector<Case> cases {
        { "a click on a note", [&] { gesture (bar (moved), { 25, 5 }, {}); }, [&] { EXPECT_EQ (selectedNoteIndices(), std::vector<int> { moved }); } },
        { "the note dragged a key up", [&] { gesture (bar (moved), { 25, 5 }, { 0, -10 }); }, [&] { EXPECT_EQ (note (moved).pitch, 61 + moved % 5); } },
        { "the note dragged a sixteenth later", [&] { gesture (bar (moved), { 25, 5 }, { 25, 0 }); },
          [&] { EXPECT_EQ (note (moved).onset, onsetOf (moved) + eighth / 2); } },
        { "the note an octave up (Ctrl+U)", [&] { press (C::modifyOctaveUp); }, [&] { EXPECT_EQ (note (moved).pitch, 73 + moved % 5); } },
        { "its undo", [&] { press (C::editUndo); }, [&] { EXPECT_EQ (note (moved).pitch, 61 + moved % 5); } },
        { "one lyric typed",
          [&] {
              doubleClickAt (inWindow (bar (typed), { 10, 5 }));
              type ("na");
              pressKey (juce::KeyPress (juce::KeyPress::returnKey));
              ql::testing::runMessageLoopUntil ([&] { return mainArea().getEditedBar() == nullptr; });
              settle();
          },
          [&] { EXPECT_EQ (note (typed).lyrics, "na"); } },
        { "one note deleted (Delete)",
          [&] {
              gesture (bar (deleted), { 25, 5 }, {});
              press (C::editDelete);
          },
          [&] { EXPECT_EQ (group().getNumNotes(), numNotes - 1); }, lyricsEntriesAndBarsShift },
        { "its undo", [&] { press (C::editUndo); }, [&] { EXPECT_EQ (group().getNumNotes(), numNotes); }, lyricsEntriesShift },
        { "one note drawn with the pencil",
          [&] {
              flags().modeFreehand = true;
              gesture (pianoRoll(), { 51 + 300, rowTop (72) + 5 }, { 60, 0 });
              flags().modeFreehand = false;
          },
          [&] { EXPECT_EQ (group().getNumNotes(), numNotes + 1); }, lyricsEntriesShift, 2 }, // drawn, then let go
        { "one note's lyric set by a script",
          [&] {
              runScript ("function getClientInfo() return { name = 'One' } end\n"
                         "function main()\n"
                         "  QL:getProject():getTrack(1):getGroupReference(1):getTarget():getNote(31):setLyrics('mi')\n"
                         "  QL:finish()\n"
                         "end\n");
          },
          [&] { EXPECT_EQ (note (30).lyrics, "mi"); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto done = work->during ([&c] {
            c.act();
            c.check();
        });
        ASSERT_FALSE (done.routed.empty());
        for (const auto& share : done.routed)
        {
            EXPECT_LE (share.deliveries, 16u) << share.name;
            const auto notes = (uint64_t) group().getNumNotes();
            const auto onePass = share.name == "render manager" ? (uint64_t) c.changes * (2 * notes + 1) : c.onePass.count (share.name) > 0 ? notes : 0u;
            EXPECT_LE (share.work, onePass + workOfOneNotesChange) << share.name << " in " << c.what;
        }
    }
    screenshot (main(), "small-edits-in-a-large-group");
}
} // namespace small_edits_test
