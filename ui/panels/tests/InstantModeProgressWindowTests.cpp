// The instant-mode progress window: it stays up while jobs remain, shows their mean progress, and
// then re-expresses the kept manual pitch under the listed notes, once, on the message thread.
#include "model/tests/ProjectTestSupport.h"
#include "tools/testing/MessageLoop.h"
#include "tools/testing/XErrors.h"
#include "ui/panels/InstantModeProgressWindow.h"

#include <gtest/gtest.h>

namespace
{
constexpr int64_t Q = Blicks::perQuarter;

// Three manual notes in a track's own group under a user deviation of 50 cents, switched back to
// automatic pitch keeping it, with 30 cents of generated pitch under them.
struct SwitchedNotes
{
    SwitchedNotes()
    {
        auto& group = track().mainGroup;
        for (int i = 0; i < 3; ++i)
            group.addNote (project_test::makeNote (i * Q, Q), -1, false);
        auto& user = *group.getParameter ({ ParameterType::pitchDelta, {} });
        for (int64_t t = -Q; t <= 4 * Q; t += Q / 8)
            user.addPoint (t, 50.0f, false);
        document.project.newUndoRecord();
        for (int i = 0; i < 3; ++i)
            reference().enterInstantMode (i, false);
        for (int64_t t = 0; t <= 3 * Q; t += Q / 8)
            reference().systemPitchDelta.addPoint (t, 30.0f, false);
    }
    Track& track() { return *document.project.getTrack (0); }
    NoteGroupReference& reference() { return track().mainRef; }
    Automation::PointMap userPoints() { return track().mainGroup.getParameter ({ ParameterType::pitchDelta, {} })->getPoints(); }

    project_test::UndoableProject document;
};
} // namespace

TEST (InstantModeProgressWindow, WaitsForTheJobsThenRebasesTheListedNotesOnce)
{
    ql::testing::tolerateXErrors();
    SwitchedNotes notes;
    SwitchedNotes expected;
    expected.reference().compensateSystemPitch ({ 0, 1, 2 });
    const auto before = notes.userPoints();
    ASSERT_NE (before, expected.userPoints());

    std::atomic<int> jobs { 2 };
    InstantModeProgressWindow::JobSource source { [&jobs] { return jobs.load(); }, [] { return 0.25; },
                                                  [&notes] { return &notes.document.project; } };
    std::weak_ptr<InstantModeProgressWindow> window = InstantModeProgressWindow::launch (source, &notes.reference(), { 0, 1, 2 });
    // The caller's pointer is gone at once; the window lives on while it waits.
    ASSERT_FALSE (window.expired());
    auto& dialog = window.lock()->getDialog();
    EXPECT_EQ (dialog.getName(), "Project Conversion");
    const auto shows = [&dialog] (const juce::String& text) {
        const auto& items = dialog.getItems();
        return std::any_of (items.begin(), items.end(), [&] (const auto& item) { return item->text == text; });
    };
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return shows ("Computing pitch..."); }));
    EXPECT_TRUE (dialog.isCurrentlyModal());
    EXPECT_EQ (notes.userPoints(), before) << "nothing is rebased while jobs remain";

    jobs = 0;
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return window.expired(); }));
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_EQ (notes.userPoints(), expected.userPoints());
}

TEST (InstantModeProgressWindow, AReferenceGoneWhileWaitingIsNotTouched)
{
    ql::testing::tolerateXErrors();
    SwitchedNotes notes;
    Project other;
    InstantModeProgressWindow::JobSource source { [] { return 0; }, [] { return 0.0; }, [&other] { return &other; } };
    std::weak_ptr<InstantModeProgressWindow> window = InstantModeProgressWindow::launch (source, &notes.reference(), { 0, 1, 2 });
    const auto before = notes.userPoints();
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return window.expired(); }));
    EXPECT_EQ (notes.userPoints(), before);
}
