// The arrangement's track headers as a user meets them in the main window: their layout, the
// mixer gestures, the audio chooser, the current track and the reordering strip, with every
// model event reaching them through the window's own routing.
#include "app/tests/StudioWindowFixture.h"
#include "model/ProjectBounds.h"
#include "ui/arrangement/TrackControlArea.h"

namespace
{
using namespace window_test;

// Three tracks: the new project's, a second vocal track and an audio track.
class TrackHeadersInWindow : public StudioWindow
{
protected:
    void SetUp() override
    {
        StudioWindow::SetUp();
        project().addTrack (std::make_unique<Track>(), -1, false);
        auto audio = std::make_unique<Track>();
        audio->mainRef.isInstrumental = true;
        project().addTrack (std::move (audio), -1, false);
        undoManager().clearUndoHistory();
        settle();
        ASSERT_EQ (headers().getNumHeaders(), 3);
    }

    TrackControlArea& headers() { return arrangement().getHeaders(); }
    TrackControl& header (int row) { return *headers().getHeader (row); }
    int undoSteps()
    {
        int steps = 0;
        while (undoManager().undo())
            ++steps;
        settle();
        return steps;
    }
};

TEST_F (TrackHeadersInWindow, HeadersLayOutAsTheRowsAndFollowTheTracks)
{
    const auto w = headers().getWidth();
    ASSERT_EQ (w, 250);
    EXPECT_EQ (header (0).getBounds(), juce::Rectangle<int> (0, 0, w, 50));
    EXPECT_EQ (header (1).getY(), 50);
    EXPECT_EQ (header (0).getNameLabel().getBounds(), juce::Rectangle<int> (32, 6, w - 116, 19));
    EXPECT_EQ (header (0).getGainKnob().getBounds(), juce::Rectangle<int> (w - 84, 11, 19, 19));
    EXPECT_EQ (header (0).getPanKnob().getBounds(), juce::Rectangle<int> (w - 57, 11, 19, 19));
    EXPECT_EQ (header (0).getMuteButton().getBounds(), juce::Rectangle<int> (w - 24, 9, 14, 14));
    EXPECT_EQ (header (0).getSoloButton().getBounds(), juce::Rectangle<int> (w - 24, 27, 14, 14));
    EXPECT_EQ (header (0).getVoiceLabel().getText(), "(No default voice)");
    EXPECT_EQ (header (2).getVoiceLabel().getText(), "(No audio)");

    track (0).setName ("Lead", false);
    settle();
    EXPECT_EQ (header (0).getNameLabel().getText(), "Lead");
    project().addTrack (std::make_unique<Track>(), -1, false);
    settle();
    EXPECT_EQ (headers().getNumHeaders(), 4);
    project().setTrackDisplayOrder (0, 3, false);
    settle();
    EXPECT_EQ (&header (3).getTrack(), &track (0));

    screenshot (*window, "track-headers-in-window");
}

TEST_F (TrackHeadersInWindow, MuteSoloAndKnobGesturesAreOneUndoStepEach)
{
    auto& first = header (0);
    click (first.getMuteButton());
    EXPECT_TRUE (track (0).mixer.mute);
    click (first.getSoloButton());
    EXPECT_TRUE (track (0).mixer.solo);

    // A knob dragged upward through many values.
    const auto knob = inWindow (first.getGainKnob());
    mouse->waitOutDoubleClick();
    mouse->move (knob);
    mouse->press (knob);
    for (int dy = 1; dy <= 30; dy += 3)
        mouse->dragTo (knob - juce::Point<int> (0, dy));
    mouse->release (knob - juce::Point<int> (0, 30));
    settle();
    EXPECT_GT (track (0).mixer.gainDecibel, 1.0);
    EXPECT_FALSE (track (0).mixer.isEditing());
    EXPECT_EQ (first.getGainKnob().getValue(), track (0).mixer.gainDecibel);

    EXPECT_EQ (undoSteps(), 3);
    EXPECT_FALSE (track (0).mixer.mute);
    EXPECT_FALSE (track (0).mixer.solo);
    EXPECT_EQ (track (0).mixer.gainDecibel, 0.0);
    EXPECT_EQ (first.getGainKnob().getValue(), 0.0) << "the knob followed the undo";
}

TEST_F (TrackHeadersInWindow, AKnobClickWithoutMovementFinishesNoEditItDidNotOpen)
{
    auto& mixer = track (0).mixer;
    // Someone else (a panel, a script) holds the mixer in an edit.
    mixer.beginEdit();
    mixer.pan = 0.5;
    click (header (0).getGainKnob());
    click (header (0).getPanKnob());
    EXPECT_TRUE (mixer.isEditing());
    EXPECT_FALSE (undoManager().canUndo());
    mixer.finishEdit (false);
}

TEST_F (TrackHeadersInWindow, ChosenAudioIsItsOwnUndoStep)
{
    // A tiny audio file written here.
    const auto wav = folder.getFile().getChildFile ("beat.wav");
    {
        juce::AudioBuffer<float> buffer (1, 4410);
        buffer.clear();
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            new juce::FileOutputStream (wav), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
    track (2).newUndoRecord();
    track (2).setName ("Drums", true);

    answers->chosenPath = wav.getFullPathName();
    click (header (2).getVoiceLabel());
    ASSERT_NE (track (2).mainRef.getAudio(), nullptr);
    EXPECT_EQ (header (2).getVoiceLabel().getText(), "beat.wav");

    ASSERT_TRUE (undoManager().undo());
    settle();
    EXPECT_EQ (track (2).mainRef.getAudioFile(), juce::File());
    EXPECT_EQ (header (2).getVoiceLabel().getText(), "(No audio)");
    EXPECT_EQ (track (2).name, "Drums"); // the rename before it stays
}

TEST_F (TrackHeadersInWindow, ClickingAHeaderMakesAVocalTrackCurrent)
{
    auto& vocal = header (1).getTrack();
    // Above the name, on the header itself.
    clickAt (inWindow (header (1), { 60, 3 }));
    EXPECT_EQ (model->getCurrentTrack(), &vocal);
    EXPECT_EQ (editorModel().getCurrentTrack(), &vocal) << "the editor shows it";
    clickAt (inWindow (header (2), { 60, 3 }));
    EXPECT_EQ (model->getCurrentTrack(), &vocal); // not an audio track
}

TEST_F (TrackHeadersInWindow, DraggingTheColourStripReordersTheTracksInOneUndoStep)
{
    auto& first = header (0).getTrack();
    const auto strip = inWindow (header (0).getDragArea());
    mouse->drag (strip, strip + juce::Point<int> (0, 55)); // onto the second row
    settle();
    EXPECT_EQ (&header (1).getTrack(), &first);
    EXPECT_EQ (project().getTracksInDisplayOrder()[1], &first);
    ASSERT_TRUE (undoManager().undo());
    settle();
    EXPECT_EQ (&header (0).getTrack(), &first);

    // Dropped where it was: the order stays and nothing is recorded.
    undoManager().clearUndoHistory();
    mouse->drag (strip, strip + juce::Point<int> (0, 3));
    settle();
    EXPECT_EQ (&header (0).getTrack(), &first);
    EXPECT_FALSE (undoManager().canUndo());
}
} // namespace

// A duplicate that would take the project past the notes it may hold in all adds no track: the
// header's menu says which bound.
TEST_F (TrackHeadersInWindow, ADuplicateBeyondTheNotesAProjectMayHoldIsRefusedSayingWhich)
{
    // Beyond the view, loaded as a file's reader loads them; the library holds copies of it, as
    // full as a group may be (a copy shares its notes until either is edited).
    auto& full = track (0).mainGroup;
    fillGroupTo (full, ProjectBounds::maximumNotesPerGroup, 100);
    while (ProjectBounds::countNotes (project()) < ProjectBounds::maximumNotes)
    {
        auto copy = std::make_unique<NoteGroup> (full);
        copy->loadUuid (juce::Uuid().toString());
        project().addNoteGroup (std::move (copy), -1, false);
    }
    settle();
    mouse->click (inWindow (header (0), { 60, 3 }), juce::ModifierKeys::rightButtonModifier);
    const auto menu = [] { return juce::ModalComponentManager::getInstance()->getModalComponent (0); };
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return menu() != nullptr; }));
    for (const auto key : { juce::KeyPress::downKey, juce::KeyPress::returnKey }) // Duplicate Track
        menu()->keyPressed (juce::KeyPress (key));
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! answers->warnings.isEmpty(); }));
    EXPECT_EQ (answers->warnings, juce::StringArray ("Duplicate Track: Nothing was changed. " + ProjectBounds::tooManyNotes (ProjectBounds::Tense::wouldHold)));
    EXPECT_EQ (project().getNumTracks(), 3);
    EXPECT_FALSE (undoManager().canUndo());
    EXPECT_EQ (ProjectBounds::countNotes (project()), ProjectBounds::maximumNotes);
}
