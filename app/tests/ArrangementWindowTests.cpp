// The arrangement as a user meets it in the main window: its layout, the arranging gestures, its
// clipboard commands and its playhead, with every model event reaching it through the window's
// own routing.
#include "app/tests/StudioWindowFixture.h"
#include "appmodel/ArrangementViewModel.h"
#include "render/scheduling/PlaybackModel.h"
#include "ui/arrangement/ArrangementGroup.h"
#include "ui/arrangement/TrackArrangeArea.h"
#include "ui/arrangement/TrackControlArea.h"

namespace
{
using namespace window_test;

// A project of two vocal tracks, the first with a verse of eight eighth notes placed at 2
// quarters.
class ArrangementInWindow : public StudioWindow
{
protected:
    void SetUp() override
    {
        StudioWindow::SetUp();
        auto& verse = addLibraryGroup ("Verse");
        for (int i = 0; i < 8; ++i)
            verse.addNote (makeNote (i * quarter / 2, quarter / 2, 60 + (i * 3) % 9), -1, false);
        project().addTrack (std::make_unique<Track>(), -1, false);
        place (verse, track (0), 2 * quarter);
        undoManager().clearUndoHistory();
        settle();
    }

    ArrangementViewModel& arrangementModel() { return *model->getArrangementViewModel(); }
    TrackArrangeArea& lanes() { return arrangement().getLanes(); }
    // A click on the lanes' empty stretch of the second row: the arrangement takes the focus.
    void focusLanes()
    {
        clickAt (inWindow (lanes(), { lanes().getWidth() - 30, 60 }));
        ASSERT_TRUE (lanes().hasKeyboardFocus (false));
    }
};

TEST_F (ArrangementInWindow, LaysOutItsPiecesAndShowsTheTransportOnlyWithFocus)
{
    auto& view = arrangement();
    const auto w = view.getWidth(), h = view.getHeight();
    ASSERT_GT (h, 100);
    EXPECT_EQ (view.getRuler().getBounds(), juce::Rectangle<int> (250, 26, w - 250, 24));
    EXPECT_EQ (view.getHeaders().getBounds(), juce::Rectangle<int> (0, 50, 250, h - 50));
    EXPECT_EQ (view.getLanes().getBounds(), juce::Rectangle<int> (250, 50, w - 250, h - 50));
    EXPECT_EQ (view.getVerticalBar().getBounds(), juce::Rectangle<int> (w - 10, 50, 10, h - 60));
    EXPECT_EQ (view.getHorizontalBar().getBounds(), juce::Rectangle<int> (250, h - 10, w - 260, 10));
    EXPECT_DOUBLE_EQ (arrangementModel().getCoordinateSystem().getWidth(), w - 250.0);
    EXPECT_DOUBLE_EQ (view.getVerticalBar().getMaximumRangeLimit(), 2 * 50 + 48.0);
    EXPECT_FALSE (view.getPlaybackControls().isVisible());
    focusLanes();
    EXPECT_TRUE (view.getPlaybackControls().isVisible());
    screenshot (*window, "arrangement-focused-in-window");

    // Shorter than its title (smaller than any window lets it be, so the view is sized alone).
    view.setBounds (0, 0, w, 20);
    EXPECT_EQ (view.getLanes().getHeight(), 0);
    EXPECT_GE (view.getVerticalBar().getHeight(), 0);
}

TEST_F (ArrangementInWindow, AUserArrangesTheProjectOneUndoStepAtATime)
{
    auto& headers = arrangement().getHeaders();

    // A new track from the menu.
    invoke (C::projectNewTrack);
    ASSERT_EQ (project().getNumTracks(), 3);
    EXPECT_EQ (headers.getNumHeaders(), 3);
    EXPECT_EQ (lanes().getNumRows(), 3);

    // The verse dragged one row down and 40 px (two quarters) right.
    auto* verse = track (0).getGroupReference (1);
    const auto block = inWindow (*lanes().getBlock (0, 1));
    mouse->drag (block, block + juce::Point<int> (40, 50));
    settle();
    EXPECT_EQ (verse->getTrack(), &track (1));
    EXPECT_EQ (verse->blickOffset, 4 * quarter);

    // Tempo and time signature from the ruler's dialogs.
    auto& ruler = arrangement().getRuler();
    doubleClickAt (inWindow (ruler, { 170, 18 })); // 8.5 quarters
    ASSERT_EQ (modalFields().size(), 1u);
    modalFields()[0]->setText ("140");
    clickInModalDialog ("OK");
    ASSERT_EQ (project().getTimeAxis().getTempoMarks().size(), 2u);
    EXPECT_EQ (project().getTimeAxis().getTempoMarks()[1].position, 8 * quarter);
    doubleClickAt (inWindow (ruler, ruler.getMeasureLabel (0)->getBounds().getCentre()));
    ASSERT_EQ (modalFields().size(), 2u);
    modalFields()[0]->setText ("3");
    clickInModalDialog ("OK");
    EXPECT_EQ (project().getTimeAxis().getMeasureMarkAt (0)->numerator, 3);

    // A loop from the transport's toggle (shown while the arrangement has the focus).
    focusLanes();
    click (*arrangement().getPlaybackControls().getToggles().getButton (PlaybackControls::loopToggle));
    EXPECT_TRUE (model->getPlaybackModel().isLooping());

    // Mute, solo and gain of the second track.
    auto& header = *headers.getHeader (1);
    click (header.getMuteButton());
    click (header.getSoloButton());
    const auto knob = inWindow (header.getGainKnob());
    mouse->drag (knob, knob - juce::Point<int> (0, 25));
    settle();
    EXPECT_TRUE (track (1).mixer.mute);
    EXPECT_TRUE (track (1).mixer.solo);
    EXPECT_GT (track (1).mixer.gainDecibel, 0.0);

    screenshot (*window, "arrangement-arranged-in-window");

    // Gain, solo, mute, signature, tempo, drag, new track: one step each, newest first.
    const std::vector<std::function<bool()>> undone = {
        [&] { return track (1).mixer.gainDecibel == 0.0; },
        [&] { return ! track (1).mixer.solo; },
        [&] { return ! track (1).mixer.mute; },
        [&] { return project().getTimeAxis().getMeasureMarkAt (0)->numerator == 4; },
        [&] { return project().getTimeAxis().getTempoMarks().size() == 1; },
        [&] { return track (0).getNumGroupReferences() == 1 && track (0).getGroupReference (1)->blickOffset == 2 * quarter; },
        [&] { return project().getNumTracks() == 2 && headers.getNumHeaders() == 2; },
    };
    for (size_t i = 0; i < undone.size(); ++i)
    {
        SCOPED_TRACE (i);
        ASSERT_TRUE (model->canUndo());
        press (C::editUndo);
        EXPECT_TRUE (undone[i]());
    }
    EXPECT_EQ (lanes().getBlock (0, 1)->getX(), 40);
}

TEST_F (ArrangementInWindow, CopyWithNothingSelectedKeepsTheClipboardAndPasteLandsUnderTheClick)
{
    auto& clipboard = model->getClipboard();
    click (*lanes().getBlock (0, 1));
    ASSERT_TRUE (lanes().hasKeyboardFocus (false)) << "a click on a block focuses the lanes, not a button that would take the keys";
    press (C::editCopy);
    ASSERT_TRUE (clipboard.hasGroups());

    for (const auto id : { C::editCopy, C::editCut })
    {
        SCOPED_TRACE (id);
        invoke (C::editUnselect, Invocation::fromKeyPress);
        invoke (id, Invocation::fromKeyPress);
        EXPECT_TRUE (clipboard.hasGroups());
        EXPECT_EQ (track (0).getNumGroupReferences(), 1);
    }

    // As the lanes' "Paste" item does it: at the snapped time under the last press, 10.25 quarters.
    clickAt (inWindow (lanes(), { 203, 60 }));
    invoke (C::editPaste, Invocation::direct);
    ASSERT_EQ (track (1).getNumGroupReferences() + track (0).getNumGroupReferences(), 2);
    const auto selected = arrangementModel().getSelection().getSelectedGroupReferences();
    ASSERT_EQ (selected.size(), 1u);
    EXPECT_EQ (selected[0]->blickOffset, 41 * quarter / 4);

    press (C::editDelete);
    EXPECT_EQ (track (1).getNumGroupReferences() + track (0).getNumGroupReferences(), 1);
    press (C::editUndo);
    EXPECT_EQ (track (1).getNumGroupReferences() + track (0).getNumGroupReferences(), 2);
}

// From a key, the paste goes where the user's preference says: here, at the playhead.
TEST_F (ArrangementInWindow, PasteFromAKeyLandsWhereThePreferenceSays)
{
    click (*lanes().getBlock (0, 1));
    press (C::editCopy);

    ApplicationSettings::getInstance().setEditorPasteBehavior (ApplicationSettings::pasteAtPlayheadPosition);
    model->getPlaybackModel().seek (true, true, 3.0); // six quarters at 120 a minute
    settle();
    press (C::editPaste);

    const auto selected = arrangementModel().getSelection().getSelectedGroupReferences();
    ASSERT_EQ (selected.size(), 1u);
    EXPECT_EQ (selected[0]->blickOffset, 6 * quarter);
}

TEST_F (ArrangementInWindow, ThePlayheadCursorFollowsThePlayheadAndHidesBeforeTheView)
{
    auto& view = arrangement();
    arrangementModel().getCoordinateSystem().setTimeLeft (0);
    model->getPlaybackModel().seek (true, true, 2.0); // four quarters at 120 a minute: 80 px into the lanes
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return view.getPlayheadCursor().getCursorBounds().getX() == 250 + 80 - 3; }))
        << view.getPlayheadCursor().getCursorBounds().getX();
    arrangementModel().getCoordinateSystem().setTimeLeft (8.0 * quarter);
    settle();
    EXPECT_FALSE (view.getPlayheadCursor().isVisible());
}
} // namespace
