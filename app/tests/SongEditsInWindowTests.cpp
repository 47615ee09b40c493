// Commands on every note of a song-shaped score in the main window (phrases and rests, detached
// notes, a syllable of its own on each note), with the synthetic voices on the tracks and their
// engines known to carry their state through rests. There an edit's notes fall into many runs:
// render scheduling holds a stretch for each, and instant mode a region for each, and the
// listeners must still answer with a few passes over the notes, as they do on one legato phrase.
#include "app/tests/VoicedPianoRollWindowFixture.h"
#include "model/tests/SongScore.h"

namespace
{
using namespace window_test;

constexpr int songNotes = 240;

struct SongEditsInWindow : VoicedPianoRollInWindow
{
    void SetUp() override
    {
        VoicedPianoRollInWindow::SetUp();
        for (auto& note : song_score::notes (songNotes))
            group().addNote (std::move (note), -1, false);
        settle();
        // What an edit renders again runs on to the next rest the engine skips only once a job
        // has told which engine sings the group; and the generation the notes' arrival set off
        // has ended, so that the edits meet the same work on every run.
        const auto* rendered = model->getProjectManager()->getGroupManager (0, 0);
        const auto* instantMode = model->getAutomaticPitch().getInstantModeProcessor();
        ASSERT_TRUE (rendered != nullptr && instantMode != nullptr);
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return rendered->editsReachThePhraseEnd() && instantMode->getNumJobs() == 0; },
                                                       ql::testing::heavyWorkTimeoutMs));
        press (C::viewMultiEditTool);
        click (pianoRoll());
        press (C::editSelectAll);
        ASSERT_EQ ((int) selection().getSelectedNoteArray().size(), songNotes);
    }

    juce::StringArray lyrics()
    {
        juce::StringArray all;
        for (int i = 0; i < group().getNumNotes(); ++i)
            all.add (group().getNote (i)->lyrics);
        return all;
    }
};
} // namespace

TEST_F (SongEditsInWindow, EveryCommandOnTheSelectionCostsEachListenerAFewPassesOverTheNotes)
{
    const auto song = lyrics();
    juce::StringArray filled;
    for (int i = 0; i < songNotes; ++i)
        filled.add (juce::StringArray ("a", "i", "u", "e", "o")[i % 5]);
    const auto lyricsAre = [this] (const juce::StringArray& expected) { return [this, expected] { EXPECT_EQ (lyrics(), expected); }; };
    struct Case
    {
        const char* what;
        std::function<void()> act;
        std::function<void()> check;
        int overlapReports = 1;
    };
    const std::vector<Case> cases {
        { "lyrics filled by a pattern (Ctrl+L, pattern fill)",
          [this] {
              answers->text = "a i u e o";
              answers->patternFill = true;
              press (C::modifyInsertLyrics);
              answers->patternFill = false;
          },
          lyricsAre (filled) },
        { "its undo", [this] { press (C::editUndo); }, lyricsAre (song) },
        { "its redo", [this] { press (C::editRedo); }, lyricsAre (filled) },
        { "its undo again", [this] { press (C::editUndo); }, lyricsAre (song) },
        { "the box's own text taken (Ctrl+L, OK)",
          [this, song] {
              answers->text = song.joinIntoString (" ");
              press (C::modifyInsertLyrics);
              EXPECT_EQ (answers->initialLyrics, answers->text);
          },
          lyricsAre (song) },
        { "an octave up (Ctrl+U)", [this] { press (C::modifyOctaveUp); }, [this] { EXPECT_EQ (note (0).pitch, 57 + 12); } },
        { "its undo", [this] { press (C::editUndo); }, [this] { EXPECT_EQ (note (0).pitch, 57); } },
        { "deleted (Delete)",
          [this] {
              press (C::editSelectAll);
              press (C::editDelete);
          },
          [this] { EXPECT_EQ (group().getNumNotes(), 0); } },
        { "its undo", [this] { press (C::editUndo); }, lyricsAre (song) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto done = work->during ([&c] {
            c.act();
            c.check();
        });
        done.expectProportionate (songNotes, c.overlapReports);
        done.expectLinearForEveryReceiver (songNotes);
    }
}
