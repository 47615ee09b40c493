// A note the voice cannot sing says why when the mouse rests on it, in the main window as a user
// meets it: the status bar is off on a first start, and a report is told there once only.
#include "app/tests/PianoRollWindowFixture.h"
#include "render/scheduling/ProjectManager.h"
#include "ui/toolkit/HoverTooltipWindow.h"

namespace
{
using namespace window_test;
} // namespace

TEST_F (PianoRollInWindow, ARedNoteShowsWhyItIsNotSungWhereTheMouseRestsOnIt)
{
    ASSERT_EQ (main().getStatusBar(), nullptr);
    auto& silent = addNote (0, Q, 62, "zz");
    auto& sung = addNote (4 * Q, Q, 64, "la");
    auto* renders = mainArea().getRenderManager();
    ASSERT_NE (renders, nullptr);
    // The group's own render reports both notes as sung; the reports below come after it.
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] {
        const auto chunks = renders->getRenderedChunks();
        return model->getProjectManager()->countActiveJobs() == 0 && ! chunks.empty()
               && std::all_of (chunks.begin(), chunks.end(), [] (bool rendered) { return rendered; });
    }));
    const juce::String reason = "the voice has no sound for the phonemes \"zz\"";
    // What a render job reports of the notes.
    const auto report = [&] (const Note& note, const juce::String& why) {
        model->getProjectManager()->reportNote ({ renders, note.onset, note.lyrics, why, why.isEmpty() ? juce::String() : "Not sung: " + why, {} });
    };
    report (silent, reason);
    report (sung, {});
    const auto barOf = [&] (const Note& note) -> NoteBar& {
        for (int i = 0; i + 1 < group().getNumNotes(); ++i)
            if (bar (i).getNote() == &note)
                return bar (i);
        return bar (group().getNumNotes() - 1);
    };
    auto& red = barOf (silent);
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return red.hasProblem(); }));

    const auto& tooltip = main().getTooltipWindow();
    const auto restOn = [&] (NoteBar& b, bool tipShows) {
        mouse->move (inWindow (b));
        return ql::testing::runMessageLoopUntil ([&] { return tooltip.isVisible() == tipShows && tooltip.getShownText() == b.getTooltip(); });
    };
    ASSERT_TRUE (restOn (red, true));
    EXPECT_TRUE (tooltip.getShownText().contains (reason)) << tooltip.getShownText();
    EXPECT_TRUE (window->getLocalBounds().contains (window->getLocalArea (&tooltip, tooltip.getLocalBounds())));
    screenshot (*window, "red-note-tooltip");

    // A note that sings names no reason; back on the silent one, the reason shows again.
    EXPECT_TRUE (restOn (barOf (sung), false));
    EXPECT_TRUE (restOn (red, true));
    // Once the note sings, its tip is gone.
    report (silent, {});
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! red.hasProblem(); }));
    EXPECT_TRUE (restOn (barOf (sung), false));
    EXPECT_TRUE (restOn (red, false));
}
