// The arrangement's time ruler, its transport row and its loop markers as a user meets them in
// the main window, with every model event reaching them through the window's own routing.
#include "app/StudioDialogs.h"
#include "app/tests/DialogTestSupport.h"
#include "app/tests/StudioWindowFixture.h"
#include "appmodel/ArrangementViewModel.h"
#include "appmodel/SilentAudioDevice.h"
#include "render/scheduling/PlaybackModel.h"
#include "ui/arrangement/TrackArrangeArea.h"

namespace
{
using namespace window_test;

class RulerInWindow : public StudioWindow
{
protected:
    void SetUp() override
    {
        StudioWindow::SetUp();
        geometry().setTimeLimits (0.0, 400.0 * quarter);
        geometry().setTimeLeft (0.0);
        settle();
    }

    CoordinateSystem& geometry() { return model->getArrangementViewModel()->getCoordinateSystem(); }
    TimeAxisEditor& ruler() { return arrangement().getRuler(); }
    PlaybackModel& playback() { return model->getPlaybackModel(); }
    // A point of the ruler (or of the loop markers over it), in the window.
    juce::Point<int> onRuler (int x, int y) { return inWindow (ruler(), { x, y }); }
    void focusLanes()
    {
        auto& lanes = arrangement().getLanes();
        clickAt (inWindow (lanes, { lanes.getWidth() - 30, lanes.getHeight() - 30 }));
        ASSERT_TRUE (lanes.hasKeyboardFocus (false));
    }
};

// The ruler at 10 px a quarter: 40-px measures in 4/4.
class TimeAxisInWindow : public RulerInWindow
{
protected:
    void SetUp() override
    {
        RulerInWindow::SetUp();
        geometry().setTimeScale (10.0 / quarter);
        settle();
        ASSERT_DOUBLE_EQ (geometry().timeToPixel (4.0 * quarter), 40.0);
    }
};

TEST_F (TimeAxisInWindow, DoubleClickProposesATempoAtTheQuarterAndTheDialogAddsIt)
{
    ASSERT_EQ (ruler().getNumTempoLabels(), 1);
    doubleClickAt (onRuler (87, 18)); // 8.7 quarters: the mark goes to the 8th
    auto fields = modalFields();
    ASSERT_EQ (fields.size(), 1u);
    EXPECT_EQ (fields[0]->getText(), "120");
    fields[0]->setText ("96.5");
    clickInModalDialog ("OK");
    settle();

    const auto& marks = project().getTimeAxis().getTempoMarks();
    ASSERT_EQ (marks.size(), 2u);
    EXPECT_EQ (marks[1].position, 8 * quarter);
    EXPECT_DOUBLE_EQ (marks[1].bpm, 96.5);
    ASSERT_EQ (ruler().getNumTempoLabels(), 2);
    EXPECT_EQ (&ruler().getTempoLabel (1)->getMark(), &marks[1]);
    // At the line of the third measure (80 px): moved 20 px right, clear of the measure number.
    EXPECT_EQ (ruler().getTempoLabel (1)->getX(), 100);

    screenshot (*window, "ruler-in-window");
    press (C::editUndo);
    EXPECT_EQ (ruler().getNumTempoLabels(), 1);
}

TEST_F (TimeAxisInWindow, TimeSignatureDialogEditsTheMarkAndLabelsKeepApart)
{
    // A tempo mark at the measure line of the second measure: after the signature, no overlap.
    TempoMark tempo;
    tempo.position = 4 * quarter;
    tempo.bpm = 100;
    project().getTimeAxis().addTempoMark (false, tempo);
    MeasureMark signature;
    signature.position = 1;
    signature.numerator = 3;
    project().getTimeAxis().addMeasureMark (false, signature);
    settle();
    ASSERT_EQ (ruler().getNumMeasureLabels(), 2);
    const auto* measureLabel = ruler().getMeasureLabel (1);
    const auto* tempoLabel = ruler().getTempoLabel (1);
    EXPECT_EQ (measureLabel->getX(), 40 + 20);
    EXPECT_GE (tempoLabel->getX(), measureLabel->getRight());
    EXPECT_LE (tempoLabel->getRight(), 70); // clipped at the end of the 30-px measure

    doubleClickAt (onRuler (measureLabel->getX() + 5, 18));
    auto fields = modalFields();
    ASSERT_EQ (fields.size(), 2u);
    EXPECT_EQ (fields[0]->getText(), "3");
    fields[0]->setText ("5");
    fields[1]->setText ("8");
    clickInModalDialog ("OK");
    settle();
    const auto* mark = project().getTimeAxis().getMeasureMarkAt (1);
    EXPECT_EQ (mark->numerator, 5);
    EXPECT_EQ (mark->denominator, 8);
    press (C::editUndo);
    EXPECT_EQ (project().getTimeAxis().getMeasureMarkAt (1)->numerator, 3);
}

TEST_F (TimeAxisInWindow, ALabelTooNarrowForItsTextShowsNothingRatherThanACutNumber)
{
    // Each mark on a measure line keeps 20 px before the next line: enough for some numbers only.
    const double tempos[] = { 80.0, 120.0, 1000.0 };
    for (int i = 0; i < 3; ++i)
    {
        TempoMark tempo;
        tempo.position = (i + 2) * 4 * quarter;
        tempo.bpm = tempos[i];
        project().getTimeAxis().addTempoMark (false, tempo);
    }
    settle();
    ASSERT_EQ (ruler().getNumTempoLabels(), 4);
    for (int i = 1; i <= 3; ++i)
    {
        const auto* label = ruler().getTempoLabel (i);
        SCOPED_TRACE (label->getText());
        EXPECT_EQ (label->getWidth() > 0, label->getTextWidth() <= 20) << label->getWidth() << " px for " << label->getTextWidth();
        EXPECT_TRUE (label->getWidth() == 0 || label->getWidth() >= label->getTextWidth());
    }
}

TEST_F (TimeAxisInWindow, AClickOnTheRulerOrOnALabelMovesThePlayhead)
{
    struct Case
    {
        const char* name;
        juce::Point<int> at;
    };
    const Case cases[] = { { "ruler", { 200, 18 } }, { "first signature label", { 25, 18 } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        clickAt (onRuler (c.at.x, c.at.y));
        const auto expected = project().getTimeAxis().getSecondsFromBlick ((int64_t) geometry().pixelToTime (c.at.x));
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return std::abs (playback().getPlayhead() - expected) < 0.01; }))
            << playback().getPlayhead() << " vs " << expected;
    }
}

// The window's arrangement at 20 px a quarter and 120 quarters a minute: one second is 40 px.
class TransportInWindow : public RulerInWindow
{
protected:
    void SetUp() override
    {
        RulerInWindow::SetUp();
        geometry().setTimeScale (20.0 / quarter);
        settle();
        ASSERT_DOUBLE_EQ (geometry().timeToPixel (2.0 * quarter), 40.0);
    }
    PlaybackControls& controls() { return arrangement().getPlaybackControls(); }
};

TEST_F (TransportInWindow, LoopToggleMakesARangeAroundThePlayheadAndReportsItsState)
{
    focusLanes();
    ASSERT_EQ (playback().getPlayhead(), 0.0);
    auto& loop = *controls().getToggles().getButton (PlaybackControls::loopToggle);
    click (loop);
    EXPECT_TRUE (playback().isLooping());
    EXPECT_DOUBLE_EQ (playback().getLoopStart(), 0.0); // the playhead at 0: one second only
    EXPECT_DOUBLE_EQ (playback().getLoopEnd(), 1.0);
    EXPECT_TRUE (controls().getToggles().getButtonState (PlaybackControls::loopToggle));

    forwarded.texts.clear();
    mouse->move (inWindow (arrangement().getLanes()));
    mouse->move (inWindow (loop));
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([this] { return forwarded.texts.contains ("Playback: loop enabled."); }));

    click (loop);
    EXPECT_FALSE (playback().isLooping());
    EXPECT_FALSE (controls().getToggles().getButtonState (PlaybackControls::loopToggle));
    EXPECT_DOUBLE_EQ (playback().getLoopEnd(), 1.0); // the range stays
}

TEST_F (TransportInWindow, LoopMarkersAndBandMoveTheRangeWithoutInvertingIt)
{
    auto& view = arrangement();
    playback().setLooping (true, true);
    settle();
    EXPECT_TRUE (view.getLoopEnd().isVisible());
    // An empty range at 0: only the end marker can be grabbed, and dragging it opens the range.
    mouse->drag (onRuler (1, 5), onRuler (121, 5));
    settle();
    EXPECT_DOUBLE_EQ (playback().getLoopStart(), 0.0);
    EXPECT_DOUBLE_EQ (playback().getLoopEnd(), 3.0);

    // The start marker dragged past the end stops at the end.
    mouse->drag (onRuler (4, 11), onRuler (300, 11)); // below the band, on the flag
    settle();
    EXPECT_DOUBLE_EQ (playback().getLoopStart(), 3.0);
    EXPECT_DOUBLE_EQ (playback().getLoopEnd(), 3.0);

    playback().setLoopRange (true, 1.0, 2.0);
    settle();
    EXPECT_EQ (view.getLoopFill().getBounds(), juce::Rectangle<int> (40, 0, 40, 10) + ruler().getPosition());
    // The band keeps its length; the new start snaps to sixteenths (an eighth of a second).
    mouse->drag (onRuler (60, 3), onRuler (143, 3));
    settle();
    EXPECT_DOUBLE_EQ (playback().getLoopStart(), 3.125);
    EXPECT_DOUBLE_EQ (playback().getLoopEnd(), 4.125);

    screenshot (*window, "transport-and-loop-in-window");

    // Markers out of view are hidden.
    const auto pastTheView = ruler().getWidth() / 40.0 + 5.0;
    playback().setLoopRange (true, pastTheView, pastTheView + 10.0);
    settle();
    EXPECT_FALSE (view.getLoopStart().isVisible());
    EXPECT_FALSE (view.getLoopEnd().isVisible());
}

TEST_F (TransportInWindow, StopIsGreyedWhileStoppedAndThePlayheadLetsClicksThrough)
{
    focusLanes();
    ASSERT_EQ (playback().getStatus(), PlaybackModel::stopped);
    EXPECT_FALSE (controls().getStopButton().isEnabled());
    const auto stopColour = toolkit_test::paint (controls()).getPixelAt (controls().getStopButton().getX() + 9, 12);
    EXPECT_EQ (stopColour, juce::Colour (0xFFB8B8B8));

    // A verse of four quarters at the start of the first row, the playhead at one second (40 px)
    // over it: a click on the playhead selects the verse below it.
    auto& verse = addLibraryGroup ("Verse");
    for (int i = 0; i < 4; ++i)
        verse.addNote (makeNote (i * quarter, quarter, 60 + i), -1, false);
    auto& placed = place (verse, track (0), 0);
    playback().seek (true, true, 1.0);
    settle();
    auto& lanes = arrangement().getLanes();
    auto& playhead = arrangement().getPlayheadCursor();
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return playhead.getCursorBounds().getX() == lanes.getX() + 40 - 3; }))
        << playhead.getCursorBounds().getX();
    EXPECT_EQ (playhead.getCursorBounds().getWidth(), 7);
    EXPECT_EQ (playhead.getCursorBounds().getY(), lanes.getY());
    clickAt (inWindow (playhead, playhead.getCursorBounds().getPosition() - playhead.getPosition() + juce::Point<int> (3, 20)));
    const auto selected = model->getArrangementViewModel()->getSelection().getSelectedGroupReferences();
    EXPECT_EQ (selected, std::vector<NoteGroupReference*> { &placed });
}

// Play, from the transport's button or the key, with no output device that plays (none is open,
// or the sound server of the one open went away) says so and leaves the transport stopped.
TEST_F (TransportInWindow, PlayWithoutAnOutputThatPlaysSaysSoAndStaysStopped)
{
    focusLanes();
    auto& devices = model->getAudioDeviceManager();
    ASSERT_EQ (devices.getCurrentAudioDevice(), nullptr);
    enum Output { none, playing, serverGone };
    for (const auto output : { none, playing, serverGone })
    {
        SCOPED_TRACE (output);
        if (output == playing)
        {
            // It leaves its blocks to the test, which pulls none: the transport stays where it
            // started, however long the steps take.
            ASSERT_EQ (SilentAudioDeviceType::openIn (devices, false), "");
        }
        if (output == serverGone)
            devices.getCurrentAudioDevice()->stop();
        for (const bool byKey : { false, true })
        {
            SCOPED_TRACE (byKey ? "key" : "button");
            answers->warnings.clear();
            if (byKey)
                press (C::transportPlay);
            else
                click (controls().getPlayPauseButton());
            EXPECT_EQ (answers->warnings, output == playing ? juce::StringArray() : juce::StringArray ("Play: " + ApplicationModel::noPlayingDeviceText));
            EXPECT_EQ (playback().getStatus(), output == playing ? PlaybackModel::playing : PlaybackModel::stopped);
            playback().stop();
            settle();
        }
    }

    // The studio's own box, as the user sees it.
    model->setDialogs (std::make_unique<StudioDialogs>());
    click (controls().getPlayPauseButton());
    auto* box = dialog_test::awaitModalDialog();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (dialog_test::messageBoxesShown(), juce::StringArray (ApplicationModel::noPlayingDeviceText));
    toolkit_test::saveScreenshot (toolkit_test::paint (*box), "play-without-output-box");
    dialog_test::press (*box, "OK");
    EXPECT_EQ (playback().getStatus(), PlaybackModel::stopped);
}
} // namespace
