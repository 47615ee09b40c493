// The track editor as a user meets it in the main window: its buttons, keys and commands, its
// panels and overlays, with every model event reaching it through the window's own routing.
#include "app/tests/StudioWindowFixture.h"
#include "appmodel/ParameterPanelModel.h"
#include "model/Automation.h"
#include "model/ProjectBounds.h"
#include "render/scheduling/PlaybackModel.h"

namespace
{
using namespace window_test;

const ParameterType pitchDeviation { ParameterType::pitchDelta, {} };
const ParameterType loudnessCurve { ParameterType::loudness, {} };

// The first track holds four quarter notes and a "verse" group of one note placed at quarter 8;
// the editor shows it.
class TrackEditorInWindow : public StudioWindow
{
protected:
    void SetUp() override
    {
        StudioWindow::SetUp();
        for (int i = 0; i < 4; ++i)
            group().addNote (makeNote (i * quarter, quarter, 60 + i), -1, false);
        auto& verse = addLibraryGroup ("verse");
        verse.addNote (makeNote (0, quarter, 67), -1, false);
        place (verse, track(), 8 * quarter);
        removeEditorPanels();
        undoManager().clearUndoHistory();
        settle();
        ASSERT_EQ (editorModel().getCurrentTrack(), &track());
    }

    PianoRollModel& flags() { return editorModel().getPianoRollModel(); }
    TrackInnerSelectionState& selection() { return editorModel().getSelection(); }
    NoteGroup& group() { return track().mainGroup; }
    ParameterPanelModel& addPanel()
    {
        editorModel().addItem (std::make_unique<ParameterPanelModel>());
        settle();
        const auto last = editorModel().getNumItems (ResizableItemModel::ModeBRAttached) - 1;
        return *dynamic_cast<ParameterPanelModel*> (editorModel().getItem (ResizableItemModel::ModeBRAttached, last));
    }
    ParameterPanel& panel (int index = 0) { return *editor().getPanel (ResizableItemModel::ModeBRAttached, index); }
    // A click on the piano roll below its notes: the canvas takes the keyboard focus.
    void focusPianoRoll()
    {
        auto& canvas = pianoRoll();
        clickAt (inWindow (canvas, { canvas.getWidth() - 20, canvas.getHeight() - 20 }));
        ASSERT_TRUE (pianoRoll().getCurrentNoteArea()->hasKeyboardFocus (true)) << "not the window, where the editor's keys would go nowhere";
    }
    void focusPanel (int index = 0)
    {
        auto& lane = panel (index).getLane();
        clickAt (inWindow (lane, { lane.getWidth() - 20, lane.getHeight() / 2 }));
        ASSERT_TRUE (lane.hasKeyboardFocus (true));
    }
    void clickButton (ButtonSet& set, int index) { click (*set.getButton (index)); }
};

TEST_F (TrackEditorInWindow, LaysOutTheTitleRowRulerAndPianoRoll)
{
    auto& e = editor();
    const auto width = e.getWidth(), height = e.getHeight();
    ASSERT_GT (height, 100);
    const auto pw = e.getTitleBar().getPreferredWidth();
    EXPECT_EQ (e.getToolButtons().getBounds(), juce::Rectangle<int> (pw + 4, 4, 48, 16));
    EXPECT_EQ (e.getLinkButton().getBounds(), juce::Rectangle<int> (pw + 56, 4, 18, 16));
    EXPECT_EQ (e.getEditingModeButtons().getBounds(), juce::Rectangle<int> (pw + 78, 4, 48, 16));
    EXPECT_EQ (e.getVisualisationButtons().getBounds(), juce::Rectangle<int> (pw + 138, 4, 120, 16));
    EXPECT_EQ (e.getSnappingBox().getPosition(), juce::Point<int> (pw + 270, 4));
    EXPECT_EQ (e.getRuler().getBounds(), juce::Rectangle<int> (51, 26, width - 51, 24));
    EXPECT_EQ (e.getPianoRoll().getBounds(), juce::Rectangle<int> (0, 50, width, height - 50));

    // The transport row shows only while the editor holds the keyboard focus.
    EXPECT_FALSE (e.getTransport().isVisible());
    focusPianoRoll();
    EXPECT_TRUE (e.getTransport().isVisible());
    EXPECT_EQ (e.getTransport().getBounds(), juce::Rectangle<int> (e.getSnappingBox().getRight() + 12, 0, 174, 24));
    screenshot (*window, "track-editor-focused-in-window");

    // The busy indicator keeps 32 px from the right edge and shrinks in narrow frames (narrower
    // than any window, so the frame is sized alone).
    struct Case
    {
        int frameWidth, x, indicatorWidth;
    };
    for (const auto& c : { Case { 400, 348, 20 }, Case { 40, 0, 8 }, Case { 30, 0, 0 } })
    {
        SCOPED_TRACE (c.frameWidth);
        e.setSize (c.frameWidth, height);
        EXPECT_EQ (e.getInstantModeButton().getX(), c.x);
        EXPECT_EQ (e.getInstantModeButton().getWidth(), c.indicatorWidth);
    }
    main().resized();
    settle();
    ASSERT_EQ (e.getWidth(), width);

    // Collapsed, the window gives the editor its title row only and the piano roll keeps its size.
    editorModel().setCollapsed (true, true);
    settle();
    EXPECT_LT (e.getHeight(), height);
    EXPECT_EQ (e.getPianoRoll().getHeight(), height - 50);
}

TEST_F (TrackEditorInWindow, ButtonsShowAndSwitchThePianoRollModes)
{
    // A new model: every layer but phoneme timing, note editing, the multi-editing tool, no link.
    auto& shown = editor().getVisualisationButtons();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (shown.getButtonState (i), i != BlickBasedEditor::showPhonemeTiming) << i;
    EXPECT_TRUE (editor().getEditingModeButtons().getButtonState (BlickBasedEditor::noteEditing));
    EXPECT_TRUE (editor().getToolButtons().getButtonState (BlickBasedEditor::multiEditTool));
    EXPECT_FALSE (editor().getLinkButton().getToggleState());

    clickButton (shown, BlickBasedEditor::showPhonemeTiming);
    clickButton (shown, BlickBasedEditor::showAiRetakes);
    EXPECT_TRUE (flags().showPhonemes);
    EXPECT_FALSE (flags().showRetakes);

    // Clicking the lit note-editing button still flips to direct pitch editing; the pair follows.
    clickButton (editor().getEditingModeButtons(), BlickBasedEditor::noteEditing);
    EXPECT_TRUE (flags().modeDirectPitchEditing);
    EXPECT_FALSE (editor().getEditingModeButtons().getButtonState (BlickBasedEditor::noteEditing));
    EXPECT_TRUE (editor().getEditingModeButtons().getButtonState (BlickBasedEditor::directPitchEditing));

    // Linked, the tool moves the editing mode along.
    click (editor().getLinkButton());
    EXPECT_TRUE (flags().linkEditingAndPitchModes);
    clickButton (editor().getToolButtons(), BlickBasedEditor::freehandTool);
    EXPECT_TRUE (flags().modeFreehand);
    EXPECT_FALSE (flags().modeDirectPitchEditing);
    EXPECT_TRUE (editor().getToolButtons().getButtonState (BlickBasedEditor::freehandTool));
}

TEST_F (TrackEditorInWindow, HoverTextsShowTheModeAtTheMomentThePointerEnters)
{
    struct Case
    {
        bool direct, freehand;
        ButtonSet* set;
        int index;
        const char* text;
    };
    auto* modes = &editor().getEditingModeButtons();
    auto* tools = &editor().getToolButtons();
    const Case cases[] {
        { false, false, modes, BlickBasedEditor::noteEditing, "Note Editing mode: ON" },
        { false, false, modes, BlickBasedEditor::directPitchEditing, "Direct Pitch Editing mode: OFF" },
        { true, false, modes, BlickBasedEditor::directPitchEditing, "Direct Pitch Editing mode: ON" },
        { false, false, tools, BlickBasedEditor::multiEditTool, "Multi-editing tool: ON. Double-click to create a note." },
        { true, false, tools, BlickBasedEditor::multiEditTool, "Multi-editing tool: ON. Double-click to create a control point." },
        { true, true, tools, BlickBasedEditor::multiEditTool, "Multi-editing tool: OFF." },
        { false, true, tools, BlickBasedEditor::freehandTool, "Freehand tool: ON. Drag to create a note." },
        { true, true, tools, BlickBasedEditor::freehandTool, "Freehand tool: ON. Drag to draw a new pitch curve over the existing one." },
        { false, false, tools, BlickBasedEditor::freehandTool, "Freehand tool: OFF." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        flags().modeDirectPitchEditing = c.direct;
        flags().modeFreehand = c.freehand;
        mouse->move (inWindow (editor().getRuler())); // away, so that the pointer enters anew
        forwarded.texts.clear();
        mouse->move (inWindow (*c.set->getButton (c.index)));
        EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return forwarded.texts.contains (c.text); })) << forwarded.texts.joinIntoString ("|");
    }
}

TEST_F (TrackEditorInWindow, StackBordersAreDrawnOnlyForStacksThatHoldPanels)
{
    // The border above the bottom stack, one pixel above its top, in the border colour or not.
    auto& e = editor();
    const auto border = e.findColour (0x0FF0B001);
    const auto pixelAboveBottomStack = [&] {
        const auto top = 26 + editorModel().getContentLength() - editorModel().getBottomRightStackLength();
        return e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f).getPixelAt (e.getWidth() / 2, top - 1);
    };
    EXPECT_NE (pixelAboveBottomStack(), border);
    addPanel();
    EXPECT_EQ (pixelAboveBottomStack(), border);
    screenshot (*window, "track-editor-with-panel-in-window");

    // The drop hint of a panel being moved hides the border it crosses.
    editorModel().showReinsertionHint (ResizableItemModel::ModeBRAttached, 0, true);
    settle();
    EXPECT_NE (pixelAboveBottomStack(), border);
}

TEST_F (TrackEditorInWindow, ToolCommandsSwitchTheModesOrTheFocusedPanelsTool)
{
    // Tool commands reach the editor without the keyboard focus.
    struct Case
    {
        const char* what;
        bool linked;
        juce::CommandID command;
        bool freehand, direct, outline;
    };
    const Case cases[] {
        { "pencil", false, C::viewPencilTool, true, false, true },
        { "pencil, linked", true, C::viewPencilTool, true, true, true },
        { "multi-edit when already on, linked", true, C::viewMultiEditTool, false, false, true },
        { "direct pitch editing", false, C::viewDirectPitchEditing, false, true, true },
        { "direct pitch editing, linked", true, C::viewDirectPitchEditing, true, true, true },
        { "melody outline", false, C::viewMelodyOutline, false, false, false },
    };
    click (arrangement().getLanes());
    ASSERT_FALSE (editor().hasKeyboardFocus (true));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        flags().modeFreehand = flags().modeDirectPitchEditing = false;
        flags().showMelodyOutline = true;
        flags().linkEditingAndPitchModes = c.linked;
        invoke (c.command);
        EXPECT_EQ (flags().modeFreehand, c.freehand);
        EXPECT_EQ (flags().modeDirectPitchEditing, c.direct);
        EXPECT_EQ (flags().showMelodyOutline, c.outline);
        EXPECT_EQ (editor().getToolButtons().getButtonState (BlickBasedEditor::freehandTool), c.freehand);
    }

    // With a parameter panel focused the tool commands choose that panel's tool only.
    auto& panelModel = addPanel();
    focusPanel();
    flags().modeFreehand = false;
    invoke (C::viewLineTool);
    EXPECT_EQ (panelModel.editingMode, ParameterPanelModel::modeLine);
    EXPECT_TRUE (panel().getToolButtons().getButtonState (ParameterPanelModel::modeLine));
    invoke (C::viewPencilTool);
    EXPECT_EQ (panelModel.editingMode, ParameterPanelModel::modeFreehand);
    EXPECT_FALSE (flags().modeFreehand);
}

TEST_F (TrackEditorInWindow, CommandsWithoutATrackDoNothing)
{
    // An editor left without track or group (the project's last track removed).
    focusPianoRoll();
    editorModel().setCurrentTrack (nullptr, true);
    settle();
    ASSERT_EQ (editorModel().getCurrentReference(), nullptr);
    for (const auto id : { C::editSelectAll, C::editSelectAllParameters, C::editSelectParametersForNotes, C::editDelete, C::editCut,
                           C::editPaste, C::modifyCreateAnchorPoints, C::editUnselect })
    {
        SCOPED_TRACE (id);
        // Performed whether or not the command table enables it now, as a menu opened earlier may.
        model->getApplicationCommands()->perform (Invocation (id));
        settle();
        EXPECT_FALSE (selection().hasSelectedContent());
    }
    EXPECT_EQ (group().getNumNotes(), 4);
    EXPECT_FALSE (undoManager().canUndo());
}

TEST_F (TrackEditorInWindow, SelectAllFollowsTheFocusAndTheEditingMode)
{
    auto* pitch = group().getParameter (pitchDeviation);
    pitch->addPoint (quarter, 10.0f, false);
    pitch->addPoint (2 * quarter, -10.0f, false);
    group().getParameter (loudnessCurve)->addPoint (quarter, 1.0f, false);

    // The arrangement focused: nothing of the editor is selected.
    click (arrangement().getLanes());
    press (C::editSelectAll);
    EXPECT_FALSE (selection().hasSelectedContent());

    // The piano roll: every note of the main group and every placed group.
    focusPianoRoll();
    press (C::editSelectAll);
    EXPECT_EQ (selection().getNumSelectedNotes(), 4);
    EXPECT_EQ (selection().getSelectedGroupReferences().size(), 1u);

    // Direct pitch editing: the pitch points instead.
    clickButton (editor().getEditingModeButtons(), BlickBasedEditor::directPitchEditing);
    focusPianoRoll();
    press (C::editSelectAll);
    EXPECT_EQ (selection().getNumSelectedNotes(), 0);
    EXPECT_EQ (selection().getNumSelectedPoints(), 2);

    // Every curve's points, then only those near the selected notes.
    invoke (C::editSelectAllParameters);
    EXPECT_EQ (selection().getNumSelectedPoints(), 3);
    clickButton (editor().getEditingModeButtons(), BlickBasedEditor::noteEditing);
    focusPianoRoll();
    selection().selectNote (group().getNote (2));
    invoke (C::editSelectParametersForNotes);
    EXPECT_EQ (selection().getNumSelectedPoints(), 1); // the note's start; quarter 1 lies more than an eighth before

    // A focused panel selects its edited curve.
    addPanel();
    focusPanel();
    press (C::editSelectAll);
    EXPECT_EQ (selection().getNumSelectedPoints(), 2);
}

TEST_F (TrackEditorInWindow, AnchorPointsGoOnTheFocusedPanelsCurveAsAStepOfTheirOwn)
{
    const auto pointsOf = [this] (const ParameterType& type) { return group().getParameter (type)->getAllPoints (false).size(); };
    focusPianoRoll();
    selection().selectNote (group().getNote (0));
    group().newUndoRecord();
    group().setName ("renamed", true); // an earlier step the anchors must not join

    // Without a focused panel: the pitch deviation, two points inside the quarter note.
    invoke (C::modifyCreateAnchorPoints);
    EXPECT_EQ (pointsOf (pitchDeviation), 2u);
    EXPECT_EQ (selection().getNumSelectedPoints(), 2);
    press (C::editUndo);
    EXPECT_EQ (pointsOf (pitchDeviation), 0u);
    EXPECT_EQ (group().getName(), "renamed");

    auto& panelModel = addPanel();
    panelModel.editParameterType = ParameterType::loudness;
    focusPanel();
    selection().selectNote (group().getNote (0));
    invoke (C::modifyCreateAnchorPoints);
    EXPECT_EQ (pointsOf (loudnessCurve), 2u);
    EXPECT_EQ (pointsOf (pitchDeviation), 0u);
}

TEST_F (TrackEditorInWindow, CutAndDirectPasteMoveNotesAsOneUndoStepEach)
{
    focusPianoRoll();
    selection().selectNote (group().getNote (0));
    selection().selectNote (group().getNote (1));
    press (C::editCut);
    ASSERT_EQ (group().getNumNotes(), 2);

    // Direct: at the snapped time under the last press on the canvas.
    auto& canvas = pianoRoll();
    const auto& system = editorModel().getCoordinateSystem();
    const auto x = 51 + (int) system.timeToPixel (5.3 * quarter);
    clickAt (inWindow (canvas, { x, canvas.getHeight() - 20 }));
    invoke (C::editPaste, Invocation::direct);
    ASSERT_EQ (group().getNumNotes(), 4);
    EXPECT_EQ (group().getNote (2)->getOnset(), system.snap ((int64_t) system.pixelToTime (x - 51)));

    press (C::editUndo);
    EXPECT_EQ (group().getNumNotes(), 2);
    press (C::editUndo);
    EXPECT_EQ (group().getNumNotes(), 4);
    EXPECT_EQ (group().getNote (0)->getOnset(), 0);

    // From a key: the stored preference decides, asked for first when there is none.
    answers->pastePreference = 0;
    focusPianoRoll();
    press (C::editPaste);
    EXPECT_EQ (answers->pasteQuestions, 1);
    EXPECT_EQ (group().getNumNotes(), 4);
}

// A paste that would make the group hold more notes than a project may pastes nothing and says why.
TEST_F (TrackEditorInWindow, APasteThatWouldOverfillItsGroupIsRefusedWithAWarning)
{
    focusPianoRoll();
    selection().selectNote (group().getNote (0));
    selection().selectNote (group().getNote (1));
    press (C::editCopy);
    // Far right of the view, loaded as a file's reader loads them.
    fillGroupTo (group(), ProjectBounds::maximumNotesPerGroup - 1, 100);

    invoke (C::editPaste, Invocation::direct);
    EXPECT_EQ (group().getNumNotes(), ProjectBounds::maximumNotesPerGroup - 1);
    EXPECT_FALSE (undoManager().canUndo());
    EXPECT_EQ (answers->warnings, juce::StringArray ("Paste: Nothing was pasted. " + ProjectBounds::tooManyNotesInAGroup (ProjectBounds::Tense::wouldHold)));
}

TEST_F (TrackEditorInWindow, EscapeLeavesAGroupOnlyWithNothingSelected)
{
    // Inside the verse, as a double-click on its block leaves the editor.
    doubleClickAt (inWindow (*arrangement().getLanes().getBlock (0, 1)));
    ASSERT_EQ (editorModel().getCurrentGroupIndex(), 1);
    focusPianoRoll();
    selection().selectNote (track().getGroupReference (1)->getTarget()->getNote (0));
    pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (editorModel().getCurrentGroupIndex(), 1);

    selection().clearAll (true);
    pressKey (juce::KeyPress ('a'));
    EXPECT_EQ (editorModel().getCurrentGroupIndex(), 1);
    pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (editorModel().getCurrentGroupIndex(), 0);
}

TEST_F (TrackEditorInWindow, ParameterPanelsFollowThePanelStack)
{
    auto& first = addPanel();
    auto& second = addPanel();
    auto& e = editor();
    ASSERT_EQ (e.getNumPanels (ResizableItemModel::ModeBRAttached), 2);
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (i);
        const auto [start, end] = editorModel().getItem (ResizableItemModel::ModeBRAttached, i)->getExtentInContainer();
        EXPECT_EQ (e.getPanel (ResizableItemModel::ModeBRAttached, i)->getBounds(), juce::Rectangle<int> (51, start, e.getWidth() - 51, end - start));
    }
    EXPECT_EQ (&e.getPanel (ResizableItemModel::ModeBRAttached, 1)->getPanelModel(), &second);

    // A panel model's own events reach its panel.
    first.magnification = 2;
    first.sendEvent (std::make_unique<ParameterPanelModel::EventMagnificationChanged>());
    EXPECT_TRUE (e.getPanel (ResizableItemModel::ModeBRAttached, 0)->getMagnificationButtons().getButtonState (0));

    // Moved to the other stack, the panel goes along; a new frame starts with the model's panels.
    editorModel().reinsertItem (ResizableItemModel::ModeBRAttached, 1, ResizableItemModel::ModeTLAttached, 0);
    settle();
    EXPECT_EQ (e.getNumPanels (ResizableItemModel::ModeBRAttached), 1);
    EXPECT_EQ (&e.getPanel (ResizableItemModel::ModeTLAttached, 0)->getPanelModel(), &second);
    const auto [start, end] = second.getExtentInContainer();
    EXPECT_EQ (e.getPanel (ResizableItemModel::ModeTLAttached, 0)->getBounds(), juce::Rectangle<int> (51, start, e.getWidth() - 51, end - start));
    {
        BlickBasedEditor fresh (&editorModel());
        ASSERT_NE (fresh.getPanel (ResizableItemModel::ModeTLAttached, 0), nullptr);
        EXPECT_EQ (&fresh.getPanel (ResizableItemModel::ModeTLAttached, 0)->getPanelModel(), &second);
        EXPECT_EQ (fresh.getPanel (ResizableItemModel::ModeTLAttached, 0)->getLane().getNumAreas(), 2);
    }

    editorModel().removeItem (ResizableItemModel::ModeBRAttached, 0);
    settle();
    EXPECT_EQ (e.getNumPanels (ResizableItemModel::ModeBRAttached), 0);
    EXPECT_EQ (e.getNumPanels (ResizableItemModel::ModeTLAttached), 1);
}

TEST_F (TrackEditorInWindow, PlayheadAndSnappingFollowTheirModels)
{
    auto& e = editor();
    auto& system = editorModel().getCoordinateSystem();
    system.setTimeLimits (0, 100.0 * quarter);
    system.setTimeLeft (0);
    auto& playback = model->getPlaybackModel();
    const auto secondsPerQuarter = 0.5; // 120 beats a minute
    playback.seek (true, true, 4 * secondsPerQuarter);
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return e.getPlayheadCursor().isVisible(); }));
    EXPECT_EQ (e.getPlayheadCursor().getCursorBounds().getCentreX(), 51 + (int) system.timeToPixel (4.0 * quarter));
    EXPECT_EQ (e.getPlayheadCursor().getCursorBounds().getY(), 50);

    system.setTimeLeft (8.0 * quarter);
    settle();
    EXPECT_FALSE (e.getPlayheadCursor().isVisible());

    // The box shows the grid's snapping and sets it.
    const auto values = CoordinateSystem::getSnappingChoiceValues();
    system.setSnapping (8);
    settle();
    EXPECT_EQ (values[e.getSnappingBox().getSelectedId()], 8);
    e.getSnappingBox().menuResultChosen (values.indexOf (16) + 1); // as its popup menu reports the choice
    EXPECT_EQ (system.getSnapping(), 16);
}
} // namespace
