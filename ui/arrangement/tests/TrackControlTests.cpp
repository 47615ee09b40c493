/*
 * Checks the track header column by driving a live TrackControlArea with simulated mouse input and
 * comparing headers, tracks and undo history. SetUp builds a project whose column shows three
 * headers, the last of them for an instrumental track, and routes model messages to the column so
 * that headers follow changes. Gestures travel the other way, from the mouse through a header into
 * the track. The undo history starts empty in each test, so whatever it holds afterwards came from
 * the test body.
 */
#include "appmodel/ApplicationUIModel.h"
#include "ui/arrangement/ObjectPathScope.h"
#include "ui/arrangement/TrackControlArea.h"
#include "ui/arrangement/tests/ArrangementAppFixture.h"

namespace
{
class TrackControlTest : public arrangement_test::ArrangementAppFixture
{
protected:
    // The base SetUp comes first because project() and model are used right after it. Clearing the
    // history last keeps the setup out of what undoSteps() counts.
    void SetUp() override
    {
        ArrangementAppFixture::SetUp();
        project().addTrack (std::make_unique<Track>(), -1, false);
        auto* audio = project().getTrack (project().addTrack (std::make_unique<Track>(), -1, false));
        audio->mainRef.isInstrumental = true;
        rows().setProject (&project());
        column = std::make_unique<TrackControlArea> (model.get(), rows());
        // The path is copied because the incoming one is const and descendInto works on the copy.
        // The project is tried before the rows, and a message under neither is dropped.
        forward = [this] (const ObjectPath& eventPath, const juce::Message& event) {
            auto path = eventPath;
            if (ObjectPathScope::descendInto (path, project()))
                column->handleMessageProject (path, event);
            else if (ObjectPathScope::descendInto (path, rows()))
                column->handleMessageViewModel (path, event);
        };
        column->setBounds (0, 0, 250, 200);
        column->addToDesktop (0);
        column->setVisible (true);
        mouse = std::make_unique<arrangement_test::PeerMouse> (*column);
        model->getUndoManager().clearUndoHistory();
    }
    // Takes things down in reverse: forward dereferences column, and mouse was built on it, so
    // both go before it. The base fixture goes last, since column was given its model.
    void TearDown() override
    {
        forward = nullptr;
        mouse.reset();
        column.reset();
        ArrangementAppFixture::TearDown();
    }
    TrackContainerModel& rows() { return model->getArrangementViewModel()->getRows(); }
    // Results are in the column's coordinates, the space the mouse works in.
    juce::Point<int> centreOf (juce::Component& c) { return column->getLocalPoint (&c, c.getLocalBounds().getCentre()); }
    Track& track (int i) { return *project().getTrack (i); }
    juce::UndoManager& undo() { return model->getUndoManager(); }
    // Counting empties the history: every step is really undone, so afterwards the tracks are back
    // in their starting state.
    int undoSteps()
    {
        int steps = 0;
        while (undo().undo())
            ++steps;
        return steps;
    }

    std::unique_ptr<TrackControlArea> column;
    std::unique_ptr<arrangement_test::PeerMouse> mouse;
};

TEST_F (TrackControlTest, HeadersLayOutAsTheRowsAndFollowTheTracks)
{
    ASSERT_EQ (column->getNumHeaders(), 3);
    auto& header = *column->getHeader (0);
    EXPECT_EQ (header.getBounds(), juce::Rectangle<int> (0, 0, 250, 50));
    EXPECT_EQ (column->getHeader (1)->getY(), 50);
    // At a width of 250 the label spans x 32 to 166, exactly where the gain knob starts. The knobs
    // and buttons are placed from the right edge, so only the label's width depends on the
    // column's.
    EXPECT_EQ (header.getNameLabel().getBounds(), juce::Rectangle<int> (32, 6, 250 - 116, 19));
    EXPECT_EQ (header.getGainKnob().getBounds(), juce::Rectangle<int> (250 - 84, 11, 19, 19));
    EXPECT_EQ (header.getPanKnob().getBounds(), juce::Rectangle<int> (250 - 57, 11, 19, 19));
    EXPECT_EQ (header.getMuteButton().getBounds(), juce::Rectangle<int> (250 - 24, 9, 14, 14));
    EXPECT_EQ (header.getSoloButton().getBounds(), juce::Rectangle<int> (250 - 24, 27, 14, 14));
    EXPECT_EQ (header.getVoiceLabel().getText(), "(No default voice)");
    EXPECT_EQ (column->getHeader (2)->getVoiceLabel().getText(), "(No audio)");

    track (0).setName ("Lead", false);
    EXPECT_EQ (header.getNameLabel().getText(), "Lead");
    project().addTrack (std::make_unique<Track>(), -1, false);
    EXPECT_EQ (column->getNumHeaders(), 4);
    // Display order is separate from the project index: track (0) still names the same track after
    // it has moved to the last header.
    project().setTrackDisplayOrder (0, 3, false);
    EXPECT_EQ (&column->getHeader (3)->getTrack(), &track (0));

    toolkit_test::saveScreenshot (toolkit_test::paint (*column), "track-headers");
}

TEST_F (TrackControlTest, MuteSoloAndKnobGesturesAreOneUndoStepEach)
{
    auto& header = *column->getHeader (0);
    mouse->click (centreOf (header.getMuteButton()));
    EXPECT_TRUE (track (0).mixer.mute);
    // Without the pause, two clicks in quick succession could count as a double click.
    mouse->waitOutDoubleClick();
    mouse->click (centreOf (header.getSoloButton()));
    EXPECT_TRUE (track (0).mixer.solo);

    // A knob dragged upward through many values.
    const auto knob = centreOf (header.getGainKnob());
    mouse->waitOutDoubleClick();
    mouse->move (knob);
    mouse->press (knob);
    // Ten moves, at 1, 4 and so on up to 28 pixels, each able to change the gain; they must still
    // merge into one undo step.
    for (int dy = 1; dy <= 30; dy += 3)
        mouse->dragTo (knob - juce::Point<int> (0, dy));
    mouse->release (knob - juce::Point<int> (0, 30));
    EXPECT_GT (track (0).mixer.gainDecibel, 1.0);
    EXPECT_FALSE (track (0).mixer.isEditing());
    EXPECT_EQ (header.getGainKnob().getValue(), track (0).mixer.gainDecibel);

    // One step each for mute, solo and the whole knob drag. The call also undoes them, which the
    // three checks below rely on.
    EXPECT_EQ (undoSteps(), 3);
    EXPECT_FALSE (track (0).mixer.mute);
    EXPECT_FALSE (track (0).mixer.solo);
    EXPECT_EQ (track (0).mixer.gainDecibel, 0.0);
}

TEST_F (TrackControlTest, AKnobClickWithoutMovementFinishesNoEditItDidNotOpen)
{
    auto& header = *column->getHeader (0);
    auto& mixer = track (0).mixer;
    // Someone else (a panel, a script) holds the mixer in an edit.
    mixer.beginEdit();
    // The open edit now holds a real change. A knob click that closed the edit would turn
    // isEditing() false.
    mixer.pan = 0.5;
    mouse->click (centreOf (header.getGainKnob()));
    mouse->waitOutDoubleClick();
    mouse->click (centreOf (header.getPanKnob()));
    EXPECT_TRUE (mixer.isEditing());
    EXPECT_FALSE (undo().canUndo());
    // Closes the edit opened by this test before the fixture is torn down.
    mixer.finishEdit (false);
}

TEST_F (TrackControlTest, ChosenAudioIsItsOwnUndoStep)
{
    // A tiny audio file written here.
    const auto wav = file ("beat.wav");
    {
        // 4410 samples at 44100 Hz make a tenth of a second of mono silence. The enclosing block
        // matters: destroying the writer completes the header and closes the file before the track
        // loads it.
        juce::AudioBuffer<float> buffer (1, 4410);
        buffer.clear();
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            new juce::FileOutputStream (wav), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
    // Puts a rename in the history first, so that the single undo further down shows whether
    // choosing audio was wrongly merged into it.
    track (2).newUndoRecord();
    track (2).setName ("Drums", true);

    // Has to be set before the click, as the audio is expected to be loaded by the time the click
    // returns.
    dialogs->chosenPath = wav.getFullPathName();
    mouse->click (centreOf (column->getHeader (2)->getVoiceLabel()));
    ASSERT_NE (track (2).mainRef.getAudio(), nullptr);
    EXPECT_EQ (column->getHeader (2)->getVoiceLabel().getText(), "beat.wav");

    ASSERT_TRUE (undo().undo());
    EXPECT_EQ (track (2).mainRef.getAudioFile(), juce::File());
    EXPECT_EQ (column->getHeader (2)->getVoiceLabel().getText(), "(No audio)");
    EXPECT_EQ (track (2).name, "Drums"); // the rename before it stays
}

TEST_F (TrackControlTest, ClickingAHeaderMakesAVocalTrackCurrent)
{
    auto& vocal = column->getHeader (1)->getTrack();
    // Above the name, on the header itself.
    mouse->click (column->getHeader (1)->getPosition() + juce::Point<int> (60, 3));
    EXPECT_EQ (model->getCurrentTrack(), &vocal);
    mouse->waitOutDoubleClick();
    mouse->click (column->getHeader (2)->getPosition() + juce::Point<int> (60, 3));
    EXPECT_EQ (model->getCurrentTrack(), &vocal); // not an audio track
}
} // namespace

namespace
{
TEST_F (TrackControlTest, DraggingTheColourStripReordersTheTracksInOneUndoStep)
{
    auto& first = column->getHeader (0)->getTrack();
    const auto strip = centreOf (column->getHeader (0)->getDragArea());
    // Rows are 50 pixels high, so 55 pixels carries the strip past a row boundary, while the 3
    // pixels used later are far too few to change the order.
    mouse->drag (strip, strip + juce::Point<int> (0, 55)); // onto the second row
    EXPECT_EQ (&column->getHeader (1)->getTrack(), &first);
    EXPECT_EQ (project().getTracksInDisplayOrder()[1], &first);
    ASSERT_TRUE (undo().undo());
    EXPECT_EQ (&column->getHeader (0)->getTrack(), &first);

    // Dropped where it was: the order stays and nothing is recorded.
    undo().clearUndoHistory();
    // The undo put the first track back in the top row, so the same strip position still grabs it.
    mouse->drag (strip, strip + juce::Point<int> (0, 3));
    EXPECT_EQ (&column->getHeader (0)->getTrack(), &first);
    EXPECT_FALSE (undo().canUndo());
}
} // namespace
