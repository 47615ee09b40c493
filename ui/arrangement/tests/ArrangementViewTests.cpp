/*
 * Drives the arrangement panel as a user would, with clicks and drags through its window and
 * commands through the command manager, then checks both the project's data and the component's
 * geometry. Model events reach the view through the fixture's forward hook, so a check on headers,
 * blocks or the cursor also proves that the routing works. Pixel positions in the tests rest on a
 * scale of 20 px to a quarter and rows 50 px high. Keyboard focus matters as well: the transport
 * controls are hidden until something in the panel holds it.
 */
#include "appmodel/ApplicationSettings.h"
#include "appmodel/ApplicationCommands.h"
#include "appmodel/ApplicationUIModel.h"
#include "render/scheduling/PlaybackModel.h"
#include "ui/arrangement/ArrangementView.h"
#include "ui/arrangement/tests/ArrangementAppFixture.h"

using arrangement_test::makeNote;
using arrangement_test::quarter;

namespace
{
// The arrangement panel of a real application model on a project of two vocal tracks, the
// first with a verse placed at 2 quarters; 1000 × 300 on screen, every model event forwarded.
class ArrangementViewTest : public arrangement_test::ArrangementAppFixture
{
protected:
    void SetUp() override
    {
        ArrangementAppFixture::SetUp();
        auto* verse = project().getNoteGroup (project().addNoteGroup (std::make_unique<NoteGroup> ("Verse"), -1, false));
        // Eight notes of half a quarter each, so the verse is 4 quarters long; the pitches cycle
        // through 60, 63 and 66.
        for (int i = 0; i < 8; ++i)
            verse->addNote (makeNote (i * quarter / 2, quarter / 2, 60 + (i * 3) % 9), -1, false);
        project().addTrack (std::make_unique<Track>(), -1, false);
        auto reference = std::make_unique<NoteGroupReference> (verse, &track (0));
        reference->blickOffset = 2 * quarter;
        track (0).addGroupReference (std::move (reference), 0, false);
        arrangement()->setProject (&project());
        // The undo test counts steps back from its own first action, so nothing from the setup may
        // remain in the history.
        model->getUndoManager().clearUndoHistory();

        view = std::make_unique<ArrangementView> (arrangement());
        // Set only once the view exists, because the handler dereferences it for each event.
        forward = [this] (const ObjectPath& path, const juce::Message& event) { view->handleModelEvent (path, event); };
        view->setBounds (0, 0, 1000, 300);
        // The simulated mouse and the keyboard focus both need a real window, so the view goes on
        // the desktop before either is used.
        view->addToDesktop (0);
        view->setVisible (true);
        mouse = std::make_unique<arrangement_test::PeerMouse> (*view);
    }
    void TearDown() override
    {
        // Taken down in reverse: first no event may reach the view any more, then the mouse that
        // refers to the view goes, then the view itself.
        forward = nullptr;
        mouse.reset();
        view.reset();
        ArrangementAppFixture::TearDown();
    }

    ArrangementViewModel* arrangement() { return model->getArrangementViewModel(); }
    Track& track (int i) { return *project().getTrack (i); }
    juce::UndoManager& undo() { return model->getUndoManager(); }
    // The mouse works in the view's coordinates, so a point inside a child is converted before it
    // is clicked.
    juce::Point<int> inView (juce::Component& c, juce::Point<int> p) { return view->getLocalPoint (&c, p); }
    juce::Point<int> centreOf (juce::Component& c) { return inView (c, c.getLocalBounds().getCentre()); }
    // The invocation method is part of the test: paste picks its target differently for a key
    // press than for a direct call.
    void fire (juce::CommandID id, juce::ApplicationCommandTarget::InvocationInfo::InvocationMethod method)
    {
        juce::ApplicationCommandTarget::InvocationInfo info (id);
        info.invocationMethod = method;
        // Passing false runs the command before invoke returns, so callers can check its result on
        // the next line.
        model->getCommandManager()->invoke (info, false);
    }

    std::unique_ptr<ArrangementView> view;
    std::unique_ptr<arrangement_test::PeerMouse> mouse;
};

TEST_F (ArrangementViewTest, LaysOutItsPiecesAndShowsTheTransportOnlyWithFocus)
{
    EXPECT_EQ (view->getRuler().getBounds(), juce::Rectangle<int> (250, 26, 750, 24));
    EXPECT_EQ (view->getHeaders().getBounds(), juce::Rectangle<int> (0, 50, 250, 250));
    EXPECT_EQ (view->getLanes().getBounds(), juce::Rectangle<int> (250, 50, 750, 250));
    EXPECT_EQ (view->getVerticalBar().getBounds(), juce::Rectangle<int> (990, 50, 10, 240));
    EXPECT_EQ (view->getHorizontalBar().getBounds(), juce::Rectangle<int> (250, 290, 740, 10));
    EXPECT_DOUBLE_EQ (arrangement()->getCoordinateSystem().getWidth(), 750.0);
    // Two rows of 50 px and 48 px more beneath them.
    EXPECT_DOUBLE_EQ (view->getVerticalBar().getMaximumRangeLimit(), 2 * 50 + 48.0);
    EXPECT_FALSE (view->getPlaybackControls().isVisible());
    // The lanes must accept the focus before they ask for it, or the grab would not settle on
    // them.
    view->getLanes().setWantsKeyboardFocus (true);
    view->getLanes().grabKeyboardFocus();
    EXPECT_TRUE (view->getPlaybackControls().isVisible());

    view->setBounds (0, 0, 1000, 20); // shorter than the title
    EXPECT_EQ (view->getLanes().getHeight(), 0);
    EXPECT_GE (view->getVerticalBar().getHeight(), 0);
}

TEST_F (ArrangementViewTest, AUserArrangesTheProjectOneUndoStepAtATime)
{
    auto& lanes = view->getLanes();
    auto& headers = view->getHeaders();

    // A new track from the command table.
    fire (ApplicationCommands::projectNewTrack, juce::ApplicationCommandTarget::InvocationInfo::fromMenu);
    ASSERT_EQ (project().getNumTracks(), 3);
    EXPECT_EQ (headers.getNumHeaders(), 3);
    EXPECT_EQ (lanes.getNumRows(), 3);

    // The verse dragged one row down and 40 px (two quarters) right.
    auto* verse = track (0).getGroupReference (1);
    // Placed groups are numbered from 1 here: the track counts one reference, yet the verse is
    // number 1.
    const auto block = centreOf (*lanes.getBlock (0, 1));
    // 40 px at 20 px a quarter adds 2 quarters to the verse's 2, giving 4; 50 px is one row.
    mouse->drag (block, block + juce::Point<int> (40, 50));
    EXPECT_EQ (verse->getTrack(), &track (1));
    EXPECT_EQ (verse->blickOffset, 4 * quarter);

    // Tempo and time signature from the ruler's dialogs.
    auto& ruler = view->getRuler();
    // Lets the double-click time run out, so that the next two clicks form a pair of their own
    // rather than joining an earlier press.
    mouse->waitOutDoubleClick();
    mouse->click (inView (ruler, { 170, 18 }));
    mouse->click (inView (ruler, { 170, 18 })); // 8.5 quarters
    ASSERT_EQ (modalFields().size(), 1u);
    modalFields()[0]->setText ("140");
    clickInModalDialog ("OK");
    // A fatal failure inside clickInModalDialog only leaves that helper, so the size is asserted
    // here before mark 1 is read.
    ASSERT_EQ (project().getTimeAxis().getTempoMarks().size(), 2u);
    EXPECT_EQ (project().getTimeAxis().getTempoMarks()[1].position, 8 * quarter);
    mouse->waitOutDoubleClick();
    const auto signature = ruler.getMeasureLabel (0)->getBounds().getCentre();
    mouse->click (inView (ruler, signature));
    mouse->click (inView (ruler, signature));
    ASSERT_EQ (modalFields().size(), 2u);
    modalFields()[0]->setText ("3");
    clickInModalDialog ("OK");
    EXPECT_EQ (project().getTimeAxis().getMeasureMarkAt (0)->numerator, 3);

    // A loop from the transport's toggle (shown while the arrangement has the focus).
    lanes.setWantsKeyboardFocus (true);
    lanes.grabKeyboardFocus();
    auto& toggles = view->getPlaybackControls().getToggles();
    mouse->waitOutDoubleClick();
    // The loop is not among the undo steps checked below; if it made one, each check after mute's
    // would be off by one.
    mouse->click (centreOf (*toggles.getButton (PlaybackControls::loopToggle)));
    EXPECT_TRUE (model->getPlaybackModel().isLooping());

    // Mute, solo and gain of the second track.
    auto& header = *headers.getHeader (1);
    mouse->waitOutDoubleClick();
    mouse->click (centreOf (header.getMuteButton()));
    mouse->waitOutDoubleClick();
    mouse->click (centreOf (header.getSoloButton()));
    const auto knob = centreOf (header.getGainKnob());
    // The whole upward drag of 25 px has to count as a single undo step, however many moves it is
    // made of.
    mouse->drag (knob, knob - juce::Point<int> (0, 25));
    EXPECT_TRUE (track (1).mixer.mute);
    EXPECT_TRUE (track (1).mixer.solo);
    EXPECT_GT (track (1).mixer.gainDecibel, 0.0);

    toolkit_test::saveScreenshot (toolkit_test::paint (*view), "arrangement");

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
        // Stops at the first undo that fails, as the later checks would then be compared with the
        // wrong step.
        ASSERT_TRUE (undo().undo());
        EXPECT_TRUE (undone[i]());
    }
    // The block is back at 2 quarters, 40 px into the lanes, so the view followed the undo and not
    // just the model.
    EXPECT_EQ (lanes.getBlock (0, 1)->getX(), 40);
}

TEST_F (ArrangementViewTest, CopyWithNothingSelectedKeepsTheClipboardAndPasteLandsUnderTheClick)
{
    auto& lanes = view->getLanes();
    auto& clipboard = model->getClipboard();
    lanes.setWantsKeyboardFocus (true);
    lanes.grabKeyboardFocus();

    mouse->click (centreOf (*lanes.getBlock (0, 1)));
    fire (ApplicationCommands::editCopy, juce::ApplicationCommandTarget::InvocationInfo::fromKeyPress);
    ASSERT_TRUE (clipboard.hasGroups());

    // With an empty selection, neither command may empty the clipboard, and cut may not remove the
    // verse either.
    for (const auto id : { ApplicationCommands::editCopy, ApplicationCommands::editCut })
    {
        SCOPED_TRACE (id);
        fire (ApplicationCommands::editUnselect, juce::ApplicationCommandTarget::InvocationInfo::fromKeyPress);
        fire (id, juce::ApplicationCommandTarget::InvocationInfo::fromKeyPress);
        EXPECT_TRUE (clipboard.hasGroups());
        EXPECT_EQ (track (0).getNumGroupReferences(), 1);
    }

    // As the lanes' "Paste" item does it: at the snapped time under the last press, 10.25 quarters.
    mouse->waitOutDoubleClick();
    // x 203 is 10.15 quarters, which snaps to 10.25; y 60 falls in the second row.
    mouse->click (inView (lanes, { 203, 60 }));
    fire (ApplicationCommands::editPaste, juce::ApplicationCommandTarget::InvocationInfo::direct);
    // Summed over both tracks, so the check holds whichever of them receives the paste.
    ASSERT_EQ (track (1).getNumGroupReferences() + track (0).getNumGroupReferences(), 2);
    // A paste leaves what it placed selected, which is how the new reference is found here and
    // what the delete below acts on.
    const auto selected = arrangement()->getSelection().getSelectedGroupReferences();
    ASSERT_EQ (selected.size(), 1u);
    EXPECT_EQ (selected[0]->blickOffset, 41 * quarter / 4);

    fire (ApplicationCommands::editDelete, juce::ApplicationCommandTarget::InvocationInfo::fromKeyPress);
    EXPECT_EQ (track (1).getNumGroupReferences() + track (0).getNumGroupReferences(), 1);
    ASSERT_TRUE (undo().undo());
    EXPECT_EQ (track (1).getNumGroupReferences() + track (0).getNumGroupReferences(), 2);
}

// From a key, the paste goes where the user's preference says: here, at the playhead.
TEST_F (ArrangementViewTest, PasteFromAKeyLandsWhereThePreferenceSays)
{
    auto& lanes = view->getLanes();
    lanes.setWantsKeyboardFocus (true);
    lanes.grabKeyboardFocus();
    mouse->click (centreOf (*lanes.getBlock (0, 1)));
    fire (ApplicationCommands::editCopy, juce::ApplicationCommandTarget::InvocationInfo::fromKeyPress);

    auto* settings = &ApplicationSettings::getInstance();
    const auto before = settings->getEditorPasteBehavior();
    settings->setEditorPasteBehavior (ApplicationSettings::pasteAtPlayheadPosition);
    model->getPlaybackModel().seek (true, true, 3.0); // six quarters at 120 a minute
    fire (ApplicationCommands::editPaste, juce::ApplicationCommandTarget::InvocationInfo::fromKeyPress);
    // The settings object is shared by the whole process, so the preference is put back before any
    // assertion can end the test early.
    settings->setEditorPasteBehavior (before);

    const auto selected = arrangement()->getSelection().getSelectedGroupReferences();
    ASSERT_EQ (selected.size(), 1u);
    EXPECT_EQ (selected[0]->blickOffset, 6 * quarter);
}

TEST_F (ArrangementViewTest, ThePlayheadCursorFollowsThePlayheadAndHidesBeforeTheView)
{
    auto& playback = model->getPlaybackModel();
    playback.seek (true, true, 2.0); // four quarters at 120 a minute: 80 px into the lanes
    // The cursor catches up through the message loop, so its position is waited for. Its left edge
    // lies 3 px before the playhead: 250 px of headers + 80 - 3 = 327.
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return view->getPlayheadCursor().getX() == 250 + 80 - 3; }))
        << view->getPlayheadCursor().getX();
    // The view now starts at 8 quarters, past the playhead at 4, so the cursor has no place in the
    // lanes.
    arrangement()->getCoordinateSystem().setTimeLeft (8.0 * quarter);
    EXPECT_FALSE (view->getPlayheadCursor().isVisible());
}
} // namespace
