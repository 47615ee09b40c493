// A session in the track editor as a user has it: a saved project opened, then notes, pitch and
// parameters edited with the mouse and the keyboard through the window, each step checked in
// the document and then undone in turn.
#include "app/tests/StudioWindowFixture.h"
#include "appmodel/ParameterPanelModel.h"
#include "model/Automation.h"
#include "render/output/WriteSession.h"
#include "render/scheduling/GroupManager.h"

namespace
{
using namespace window_test;

const ParameterType endToEndPitch { ParameterType::pitchDelta, {} };
const ParameterType endToEndLoudness { ParameterType::loudness, {} };

// What the steps change: the notes of the edited group and its two edited curves.
struct DocumentState
{
    struct NoteState
    {
        int64_t onset, duration;
        int pitch, detune;
        juce::String lyrics, phonemes;
        bool operator== (const NoteState&) const = default;
    };
    std::vector<NoteState> notes;
    Automation::PointList pitchPoints, loudnessPoints;
    bool operator== (const DocumentState&) const = default;
};

// The fixture project: one track with a loudness panel under the piano roll, saved to a file and
// opened from it, as the user opens a project.
class TrackEditorSession : public StudioWindow
{
protected:
    void SetUp() override
    {
        StudioWindow::SetUp();
        track().setName ("Lead", false);
        // English lyrics, spelled by the pronouncing dictionary.
        track().mainRef.database.language = "english";
        track().mainRef.database.phoneset = "arpabet";
        removeEditorPanels();
        editorModel().addItem (std::make_unique<ParameterPanelModel>());
        dynamic_cast<ParameterPanelModel&> (*editorModel().getItem (ResizableItemModel::ModeBRAttached, 0)).editParameterType = ParameterType::loudness;
        const auto file = folder.getFile().getChildFile ("session.qlp");
        model->saveProjectAs (file.getFullPathName());
        model->newProject();
        model->openProject (file.getFullPathName());
        settle();
        ASSERT_EQ (track().name, "Lead");
        // The steps below move by whole quarters of 100 px, unsnapped, whatever view the studio
        // opens with.
        auto& view = editorModel().getCoordinateSystem();
        view.setTimeScale (100.0 / (double) quarter);
        view.setTimeLeft (0);
        view.setSnapping (0);
        view.setValueCenter (62.0);
        settle();
    }

    NoteGroup& group() { return track().mainGroup; }
    PianoRollModel& flags() { return editorModel().getPianoRollModel(); }
    DocumentState state()
    {
        DocumentState s;
        for (int i = 0; i < group().getNumNotes(); ++i)
        {
            const auto& n = *group().getNote (i);
            s.notes.push_back ({ n.onset, n.duration, n.pitch, n.detune, n.lyrics, n.phonemes });
        }
        s.pitchPoints = group().getParameter (endToEndPitch)->getAllPoints (false);
        s.loudnessPoints = group().getParameter (endToEndLoudness)->getAllPoints (false);
        return s;
    }

    // Window positions: the canvas's notes start at x 51, and time and pitch map through the
    // editor's view.
    juce::Point<int> at (double quarters, double pitch)
    {
        const auto& system = editorModel().getCoordinateSystem();
        return inWindow (pianoRoll(), { 51 + (int) std::lround (system.timeToPixel (quarters * quarter)), (int) std::lround (system.valueToPixel (pitch)) });
    }
    int pixelsPerSemitone() { return (int) std::lround (editorModel().getCoordinateSystem().getValuePxPerUnit()); }
    void clickButton (ButtonSet& set, int index) { mouse->click (inWindow (*set.getButton (index))); }
    juce::Rectangle<int> barBounds (int index)
    {
        return window->getLocalArea (&noteArea(), noteArea().getNoteBar (index)->getBounds());
    }
    void dragWith (int keys, juce::Point<int> from, juce::Point<int> to)
    {
        mouse->heldKeys = keys;
        mouse->drag (from, to);
        mouse->heldKeys = 0;
    }
    // Keys as the window delivers them to the focused component.
    void type (const juce::KeyPress& key) { window->getPeer()->handleKeyPress (key); }
    // Types into the in-place editor and confirms; true once the editor has closed (a save may
    // wait for the lyrics to be converted).
    bool typeIntoTextEditor (const juce::String& text)
    {
        for (auto c : text)
            type (juce::KeyPress (0, {}, c));
        type (juce::KeyPress (juce::KeyPress::returnKey));
        return ql::testing::runMessageLoopUntil ([this] { return noteArea().getEditedBar() == nullptr; }, ql::testing::heavyWorkTimeoutMs);
    }
    PianoRollNoteArea& noteArea() { return *pianoRoll().getNoteArea (0); }

    // Two seconds of singing stored in the main group's output, as the renderer stores it.
    void storeRenderedOutput()
    {
        auto* manager = noteArea().getRenderManager();
        ASSERT_NE (manager, nullptr);
        auto buffer = manager->getOutputBuffer();
        const auto blocks = 2 * buffer->getSampleRate() / buffer->getBlockSize();
        // The renderer's own take of the note goes first, so that it does not replace this one.
        const auto noteBlock = (int) (1.25 * buffer->getSampleRate() / buffer->getBlockSize());
        ql::testing::runMessageLoopUntil ([&] { return buffer->readBlock (noteBlock)->writeTime != 0; }, ql::testing::heavyWorkTimeoutMs);
        buffer->setNumBlocks (juce::jmax (buffer->getNumBlocks(), blocks));
        const auto singing = [&] (int index) {
            LRS::OutputBuffer::Block block;
            buffer->prepareBlock (block);
            for (int k = 0; k < buffer->getBlockSize(); ++k)
                block.audio.setSample (0, k, 0.6f * (float) std::sin (0.03 * (index * buffer->getBlockSize() + k)));
            const auto start = (double) index * buffer->getBlockSize() / buffer->getSampleRate();
            for (const auto& [seconds, text] : { std::pair (1.05, "hh eh"), std::pair (1.2, "eh l"), std::pair (1.4, "l ow") })
                if (seconds >= start && seconds < start + (double) buffer->getBlockSize() / buffer->getSampleRate())
                    block.phonemeMarks.add ({ seconds, text });
            return block;
        };
        auto session = buffer->createWriteSession (0);
        bool finished = false;
        LRS::OutputBuffer::Block before;
        auto first = singing (0);
        // The renderer may still hold later blocks: the session waits its turn.
        ASSERT_TRUE (session->begin (before, first, finished, ql::testing::eventTimeoutMs));
        for (int i = 1; i < blocks; ++i)
        {
            auto next = singing (i);
            session->writeNext (next, ql::testing::eventTimeoutMs);
        }
    }
};

TEST_F (TrackEditorSession, NotesPitchAndParametersEditedAndUndoneThroughTheWindow)
{
    ASSERT_EQ (editor().getNumPanels (ResizableItemModel::ModeBRAttached), 1);
    flags().showWaveform = false;
    screenshot (*window, "track-editor-session-opened");
    std::vector<std::pair<const char*, DocumentState>> history { { "opened", state() } };
    const auto step = [&] (const char* what) {
        SCOPED_TRACE (what);
        auto now = state();
        EXPECT_NE (now, history.back().second) << "the step changed the document";
        history.push_back ({ what, std::move (now) });
    };

    // A note drawn with the freehand tool: from quarter 1 to quarter 2 on C4.
    clickButton (editor().getToolButtons(), BlickBasedEditor::freehandTool);
    ASSERT_TRUE (flags().modeFreehand);
    mouse->drag (at (1.0, 60), at (2.0, 60));
    ASSERT_EQ (group().getNumNotes(), 1);
    EXPECT_EQ (group().getNote (0)->onset, quarter);
    EXPECT_EQ (group().getNote (0)->duration, quarter);
    EXPECT_EQ (group().getNote (0)->pitch, 60);
    step ("created");
    clickButton (editor().getToolButtons(), BlickBasedEditor::multiEditTool);

    // Moved a quarter later and two semitones up.
    mouse->drag (barBounds (0).getCentre(), barBounds (0).getCentre() + juce::Point<int> (100, -2 * pixelsPerSemitone()));
    EXPECT_EQ (group().getNote (0)->onset, 2 * quarter);
    EXPECT_EQ (group().getNote (0)->pitch, 62);
    step ("moved");

    // Its end pulled half a quarter further.
    const auto rightEdge = juce::Point<int> (barBounds (0).getRight() - 1, barBounds (0).getCentreY());
    mouse->drag (rightEdge, rightEdge + juce::Point<int> (50, 0));
    EXPECT_EQ (group().getNote (0)->duration, 3 * quarter / 2);
    step ("resized");

    // Shift+Ctrl: detuned a quarter semitone up.
    dragWith (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier, barBounds (0).getCentre(),
              barBounds (0).getCentre() + juce::Point<int> (0, -pixelsPerSemitone() / 4));
    EXPECT_EQ (group().getNote (0)->detune, 25);
    step ("detuned");

    // A lyric typed into the note: a double click opens the field over it.
    mouse->waitOutDoubleClick();
    mouse->click (barBounds (0).getCentre());
    mouse->click (barBounds (0).getCentre());
    ASSERT_EQ (noteArea().getEditedBar(), noteArea().getNoteBar (0));
    ASSERT_TRUE (typeIntoTextEditor ("hello"));
    EXPECT_EQ (group().getNote (0)->lyrics, "hello");
    step ("lyric");

    // Its phonemes typed over those converted from the lyric, shown above the note.
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([this] {
        const auto* results = noteArea().getPhonemeResults();
        return results != nullptr && results->notes.size() == 1 && results->notes[0].phonemes == "hh ax l ow";
    }, ql::testing::heavyWorkTimeoutMs)) << "the lyric was converted";
    const auto phonemeRow = barBounds (0).getTopLeft() + juce::Point<int> (8, -barBounds (0).getHeight() / 2);
    mouse->waitOutDoubleClick();
    mouse->click (phonemeRow);
    mouse->click (phonemeRow);
    ASSERT_EQ (noteArea().getEditedBar(), noteArea().getNoteBar (0));
    ASSERT_TRUE (typeIntoTextEditor ("hh eh l ow"));
    EXPECT_EQ (group().getNote (0)->phonemes, "hh eh l ow");
    step ("phonemes");

    // A pitch stroke drawn freehand across the note in direct pitch editing.
    clickButton (editor().getEditingModeButtons(), BlickBasedEditor::directPitchEditing);
    clickButton (editor().getToolButtons(), BlickBasedEditor::freehandTool);
    ASSERT_TRUE (flags().modeDirectPitchEditing && flags().modeFreehand);
    mouse->waitOutDoubleClick();
    mouse->move (at (2.25, 62.5));
    mouse->press (at (2.25, 62.5));
    for (int i = 1; i <= 10; ++i)
        mouse->dragTo (at (2.25 + 0.08 * i, 62.5 + 0.3 * std::sin (i)));
    mouse->release (at (3.05, 62.5));
    EXPECT_FALSE (group().getParameter (endToEndPitch)->getAllPoints (false).empty());
    step ("pitch stroke");
    clickButton (editor().getEditingModeButtons(), BlickBasedEditor::noteEditing);

    // A straight loudness line in the panel below.
    auto& panel = *editor().getPanel (ResizableItemModel::ModeBRAttached, 0);
    clickButton (panel.getToolButtons(), ParameterPanelModel::modeLine);
    ASSERT_EQ (panel.getPanelModel().editingMode, ParameterPanelModel::modeLine);
    auto& lane = panel.getLane();
    mouse->drag (inWindow (lane, { 100, lane.getHeight() / 4 }), inWindow (lane, { 300, 3 * lane.getHeight() / 4 }));
    EXPECT_FALSE (group().getParameter (endToEndLoudness)->getAllPoints (false).empty());
    step ("parameter line");

    flags().showWaveform = true;
    flags().showPhonemes = true;
    flags().postChanged (false, false);
    screenshot (*window, "track-editor-session-notes-and-curves");
    storeRenderedOutput();
    ql::testing::runMessageLoopUntil ([] { return false; }, 300); // the cache reduces what is in view
    screenshot (editor(), "track-editor-session-rendered-overlay");

    // Each undo takes back exactly one step.
    for (auto i = history.size() - 1; i > 0; --i)
    {
        SCOPED_TRACE (juce::String ("undo ") + history[i].first);
        press (C::editUndo);
        EXPECT_EQ (state(), history[i - 1].second);
    }
    EXPECT_FALSE (undoManager().canUndo());
}
} // namespace
