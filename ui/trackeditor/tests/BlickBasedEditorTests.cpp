/*
 * Checks the track editor's frame as a whole: the layout of its title row, ruler, piano roll and
 * parameter panels, and how buttons, commands and keys change the mode flags, the selection, the
 * notes and the undo history. The tests build on one fixture that supplies the editor, its model
 * and helpers such as focus, fire and addPanel. Commands enter through fire or go straight to
 * handleCommand, and several of them act on whichever part of the editor was focused beforehand.
 * Button clicks, hover texts and the moving playhead are awaited with runMessageLoopUntil, whereas
 * the effects of commands are checked at once.
 */
#include "appmodel/ApplicationCommands.h"
#include "model/Automation.h"
#include "render/scheduling/PlaybackModel.h"
#include "ui/trackeditor/tests/TrackEditorFrameFixture.h"

using arrangement_test::makeNote;
using trackeditor_test::Invocation;
using trackeditor_test::TrackEditorFrame;

namespace
{
const ParameterType pitchDeviation { ParameterType::pitchDelta, {} };
const ParameterType loudnessCurve { ParameterType::loudness, {} };

TEST_F (TrackEditorFrame, LaysOutTheTitleRowRulerAndPianoRoll)
{
    // The title row's controls are placed from the title bar's preferred width pw. The tool
    // buttons end at pw + 52 and the link button follows 4 px later; the visualisation buttons
    // have 12 px free on both sides (126 to 138 and 258 to 270).
    const auto pw = editor->getTitleBar().getPreferredWidth();
    EXPECT_EQ (editor->getToolButtons().getBounds(), juce::Rectangle<int> (pw + 4, 4, 48, 16));
    EXPECT_EQ (editor->getLinkButton().getBounds(), juce::Rectangle<int> (pw + 56, 4, 18, 16));
    EXPECT_EQ (editor->getEditingModeButtons().getBounds(), juce::Rectangle<int> (pw + 78, 4, 48, 16));
    EXPECT_EQ (editor->getVisualisationButtons().getBounds(), juce::Rectangle<int> (pw + 138, 4, 120, 16));
    EXPECT_EQ (editor->getSnappingBox().getPosition(), juce::Point<int> (pw + 270, 4));
    // The title row takes 26 px and the ruler 24, so the piano roll starts at y = 50. The ruler
    // begins 51 px in while the piano roll spans the full width, which is why canvas positions in
    // later tests are 51 plus a time's pixel.
    EXPECT_EQ (editor->getRuler().getBounds(), juce::Rectangle<int> (51, 26, width - 51, 24));
    EXPECT_EQ (editor->getPianoRoll().getBounds(), juce::Rectangle<int> (0, 50, width, height - 50));

    // The transport row shows only while the editor holds the keyboard focus.
    EXPECT_FALSE (editor->getTransport().isVisible());
    focus (editor->getPianoRoll());
    EXPECT_TRUE (editor->getTransport().isVisible());
    EXPECT_EQ (editor->getTransport().getBounds(),
               juce::Rectangle<int> (editor->getSnappingBox().getRight() + 12, 0, 174, 24));

    // The busy indicator keeps 32 px from the right edge and shrinks in narrow frames.
    struct Case
    {
        int frameWidth, x, indicatorWidth;
    };
    // A full indicator is 20 px wide, so 400 gives x = 400 - 32 - 20 = 348. At 40 only 40 - 32 = 8
    // px are left for it, and at 30 the width stops at 0 instead of going negative.
    for (const auto& c : { Case { 400, 348, 20 }, Case { 40, 0, 8 }, Case { 30, 0, 0 } })
    {
        SCOPED_TRACE (c.frameWidth);
        editor->setSize (c.frameWidth, height);
        EXPECT_EQ (editor->getInstantModeButton().getX(), c.x);
        EXPECT_EQ (editor->getInstantModeButton().getWidth(), c.indicatorWidth);
    }

    // Collapsed, only the title row is laid out.
    editor->setSize (width, height);
    editorModel().setCollapsed (true, true);
    editor->setSize (width, 200);
    // Laid out for the new size, the piano roll would be 200 - 50 = 150 px high. Keeping the old
    // height shows that the collapsed layout left it alone.
    EXPECT_EQ (editor->getPianoRoll().getHeight(), height - 50);
}

TEST_F (TrackEditorFrame, ButtonsShowAndSwitchThePianoRollModes)
{
    // A new model: every layer but phoneme timing, note editing, the multi-editing tool, no link.
    auto& shown = editor->getVisualisationButtons();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (shown.getButtonState (i), i != BlickBasedEditor::showPhonemeTiming) << i;
    EXPECT_TRUE (editor->getEditingModeButtons().getButtonState (BlickBasedEditor::noteEditing));
    EXPECT_TRUE (editor->getToolButtons().getButtonState (BlickBasedEditor::multiEditTool));
    EXPECT_FALSE (editor->getLinkButton().getToggleState());

    // triggerClick only posts the click, so the message loop must run before the flags can change.
    // The result of the wait is ignored because the checks after it fail if the flags never
    // arrive.
    shown.getButton (BlickBasedEditor::showPhonemeTiming)->triggerClick();
    shown.getButton (BlickBasedEditor::showAiRetakes)->triggerClick();
    ql::testing::runMessageLoopUntil ([&] { return flags().showPhonemes && ! flags().showRetakes; });
    EXPECT_TRUE (flags().showPhonemes);
    EXPECT_FALSE (flags().showRetakes);

    // Clicking the lit note-editing button still flips to direct pitch editing; the pair follows.
    editor->getEditingModeButtons().getButton (BlickBasedEditor::noteEditing)->triggerClick();
    ql::testing::runMessageLoopUntil ([&] { return flags().modeDirectPitchEditing; });
    EXPECT_TRUE (flags().modeDirectPitchEditing);
    EXPECT_FALSE (editor->getEditingModeButtons().getButtonState (BlickBasedEditor::noteEditing));
    EXPECT_TRUE (editor->getEditingModeButtons().getButtonState (BlickBasedEditor::directPitchEditing));

    // Linked, the tool moves the editing mode along.
    editor->getLinkButton().triggerClick();
    // The link has to be on before the tool is clicked, or the tool would change without the
    // editing mode.
    ql::testing::runMessageLoopUntil ([&] { return flags().linkEditingAndPitchModes; });
    editor->getToolButtons().getButton (BlickBasedEditor::freehandTool)->triggerClick();
    ql::testing::runMessageLoopUntil ([&] { return flags().modeFreehand; });
    EXPECT_TRUE (flags().modeFreehand);
    // Direct pitch editing was on and goes off as freehand comes on: the link flips the other flag
    // along, it does not make the two equal.
    EXPECT_FALSE (flags().modeDirectPitchEditing);
    EXPECT_TRUE (editor->getToolButtons().getButtonState (BlickBasedEditor::freehandTool));
}

TEST_F (TrackEditorFrame, HoverTextsShowTheModeAtTheMomentThePointerEnters)
{
    struct Case
    {
        bool direct, freehand;
        ButtonSet* set;
        int index;
        const char* text;
    };
    auto* modes = &editor->getEditingModeButtons();
    auto* tools = &editor->getToolButtons();
    // The multi-editing tool is on exactly when freehand is false. The editing mode only changes
    // the hint after "ON", for example "create a note" against "create a control point"; the "OFF"
    // texts carry no hint.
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
        // The flags are written directly, without a click or an event, so the right text can only
        // come from reading them when the pointer enters.
        flags().modeDirectPitchEditing = c.direct;
        flags().modeFreehand = c.freehand;
        // Without this, a text left by an earlier case could satisfy the wait below.
        forwarded.texts.clear();
        c.set->getButton (c.index)->onMouseEnter();
        EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return forwarded.texts.contains (c.text); })) << forwarded.texts.joinIntoString ("|");
    }
}

TEST_F (TrackEditorFrame, StackBordersAreDrawnOnlyForStacksThatHoldPanels)
{
    // The border above the bottom stack, one pixel above its top, in the border colour or not.
    const auto border = editor->findColour (0x0FF0B001);
    // The position is worked out at each call because the stack's length changes with its panels.
    // The stack's top is the title row's 26 px plus the content length, less the length of the
    // stack at its end.
    const auto pixelAboveBottomStack = [&] {
        const auto top = 26 + editorModel().getContentLength() - editorModel().getBottomRightStackLength();
        // A snapshot at scale 1.0 paints the editor afresh and keeps one image pixel per component
        // pixel, so the coordinates can be used as they are.
        return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f).getPixelAt (width / 2, top - 1);
    };
    EXPECT_NE (pixelAboveBottomStack(), border);
    addPanel();
    EXPECT_EQ (pixelAboveBottomStack(), border);
    toolkit_test::saveScreenshot (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f), "track-editor-frame-empty");

    // The drop hint of a panel being moved hides the border it crosses.
    editorModel().showReinsertionHint (ResizableItemModel::ModeBRAttached, 0, true);
    EXPECT_NE (pixelAboveBottomStack(), border);
}

TEST_F (TrackEditorFrame, ToolCommandsSwitchTheModesOrTheFocusedPanelsTool)
{
    // Tool commands reach the editor without the keyboard focus.
    struct Case
    {
        const char* what;
        bool linked;
        juce::CommandID command;
        bool freehand, direct, outline;
    };
    // Each row starts with both modes off and the outline shown. Linked, a real change flips both
    // modes, whichever command caused it; choosing the tool that is already on changes nothing, so
    // direct pitch editing stays off in the third row.
    const Case cases[] {
        { "pencil", false, ApplicationCommands::viewPencilTool, true, false, true },
        { "pencil, linked", true, ApplicationCommands::viewPencilTool, true, true, true },
        { "multi-edit when already on, linked", true, ApplicationCommands::viewMultiEditTool, false, false, true },
        { "direct pitch editing", false, ApplicationCommands::viewDirectPitchEditing, false, true, true },
        { "direct pitch editing, linked", true, ApplicationCommands::viewDirectPitchEditing, true, true, true },
        { "melody outline", false, ApplicationCommands::viewMelodyOutline, false, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The cases share one editor, so the state that the previous command left behind is reset
        // first.
        flags().modeFreehand = flags().modeDirectPitchEditing = false;
        flags().showMelodyOutline = true;
        flags().linkEditingAndPitchModes = c.linked;
        fire (c.command);
        EXPECT_EQ (flags().modeFreehand, c.freehand);
        EXPECT_EQ (flags().modeDirectPitchEditing, c.direct);
        EXPECT_EQ (flags().showMelodyOutline, c.outline);
        EXPECT_EQ (editor->getToolButtons().getButtonState (BlickBasedEditor::freehandTool), c.freehand);
    }

    // With a parameter panel focused the tool commands choose that panel's tool only.
    auto& panelModel = addPanel();
    auto* panel = editor->getPanel (ResizableItemModel::ModeBRAttached, 0);
    ASSERT_NE (panel, nullptr);
    focus (panel->getLane());
    // Freehand starts off so that the pencil command below would show up here if it also reached
    // the piano roll's flag.
    flags().modeFreehand = false;
    fire (ApplicationCommands::viewLineTool);
    EXPECT_EQ (panelModel.editingMode, ParameterPanelModel::modeLine);
    // The panel's buttons are indexed by the mode values themselves, so the order of the buttons
    // and the mode numbers have to stay in step.
    EXPECT_TRUE (panel->getToolButtons().getButtonState (ParameterPanelModel::modeLine));
    fire (ApplicationCommands::viewPencilTool);
    EXPECT_EQ (panelModel.editingMode, ParameterPanelModel::modeFreehand);
    EXPECT_FALSE (flags().modeFreehand);
}

TEST_F (TrackEditorFrame, CommandsWithoutATrackDoNothing)
{
    // An editor left without track or group (the project's last track removed).
    editorModel().setCurrentTrack (nullptr, true);
    // Everything below relies on the editor having no group reference; were one left, the commands
    // would have something to act on and the test would prove nothing.
    ASSERT_EQ (editorModel().getCurrentReference(), nullptr);
    focus (editor->getPianoRoll());
    for (const auto id : { ApplicationCommands::editSelectAll, ApplicationCommands::editSelectAllParameters,
                           ApplicationCommands::editSelectParametersForNotes, ApplicationCommands::editDelete, ApplicationCommands::editCut,
                           ApplicationCommands::editPaste, ApplicationCommands::modifyCreateAnchorPoints, ApplicationCommands::editUnselect })
    {
        SCOPED_TRACE (id);
        // Straight to the entry point: the command table may disable some of these first.
        editor->handleCommand (Invocation (id));
        EXPECT_FALSE (selection().hasSelectedContent());
    }
    // The fixture still reaches the group the editor has left. Its four notes show that delete,
    // cut and paste did not touch it.
    EXPECT_EQ (group().getNumNotes(), 4);
    // Not even an empty undo step may be opened by a command that finds nothing to do.
    EXPECT_FALSE (model->getUndoManager().canUndo());
}

TEST_F (TrackEditorFrame, SelectAllFollowsTheFocusAndTheEditingMode)
{
    // The curves get different numbers of points, two for pitch and one for loudness, so that the
    // counts 2, 3 and 1 below tell which curves were selected.
    auto* pitch = group().getParameter (pitchDeviation);
    pitch->addPoint (quarter, 10.0f, false);
    pitch->addPoint (2 * quarter, -10.0f, false);
    group().getParameter (loudnessCurve)->addPoint (quarter, 1.0f, false);

    // Nothing focused in the editor: nothing to select.
    fire (ApplicationCommands::editSelectAll, Invocation::direct);
    EXPECT_FALSE (selection().hasSelectedContent());

    // The piano roll: every note of the main group and every placed group.
    focus (editor->getPianoRoll());
    fire (ApplicationCommands::editSelectAll);
    EXPECT_EQ (selection().getNumSelectedNotes(), 4);
    EXPECT_EQ (selection().getSelectedGroupReferences().size(), 1u);

    // Direct pitch editing: the pitch points instead.
    flags().setDirectPitchEditing (true);
    fire (ApplicationCommands::editSelectAll);
    // The points replace the notes in the selection instead of joining them.
    EXPECT_EQ (selection().getNumSelectedNotes(), 0);
    EXPECT_EQ (selection().getNumSelectedPoints(), 2);

    // Every curve's points, then only those near the selected notes.
    fire (ApplicationCommands::editSelectAllParameters);
    // Two pitch points and one loudness point: this command ignores which curve is being edited.
    EXPECT_EQ (selection().getNumSelectedPoints(), 3);
    flags().setDirectPitchEditing (false);
    selection().selectNote (group().getNote (2));
    fire (ApplicationCommands::editSelectParametersForNotes);
    EXPECT_EQ (selection().getNumSelectedPoints(), 1); // the note's start; quarter 1 lies more than an eighth before

    // A focused panel selects its edited curve.
    addPanel();
    focus (editor->getPanel (ResizableItemModel::ModeBRAttached, 0)->getLane());
    fire (ApplicationCommands::editSelectAll);
    // Only the pitch deviation has two points, so this is also the curve a newly added panel edits
    // here.
    EXPECT_EQ (selection().getNumSelectedPoints(), 2);
}

TEST_F (TrackEditorFrame, AnchorPointsGoOnTheFocusedPanelsCurveAsAStepOfTheirOwn)
{
    // The curve is looked up at each call and its points counted, so the same helper serves before
    // and after an undo.
    const auto pointsOf = [this] (const ParameterType& type) { return group().getParameter (type)->getAllPoints (false).size(); };
    selection().selectNote (group().getNote (0));
    // The rename gets an undo record of its own. If the anchor command failed to open another one,
    // the single undo below would take the name back as well.
    group().newUndoRecord();
    group().setName ("renamed", true); // an earlier step the anchors must not join

    // Without a focused panel: the pitch deviation, two points inside the quarter note.
    editor->handleCommand (Invocation (ApplicationCommands::modifyCreateAnchorPoints));
    EXPECT_EQ (pointsOf (pitchDeviation), 2u);
    EXPECT_EQ (selection().getNumSelectedPoints(), 2);
    model->getUndoManager().undo();
    EXPECT_EQ (pointsOf (pitchDeviation), 0u);
    EXPECT_EQ (group().getName(), "renamed");

    auto& panelModel = addPanel();
    // The panel's curve is changed before the command runs, since the anchors go to the curve that
    // the focused panel edits at that moment.
    panelModel.editParameterType = ParameterType::loudness;
    focus (editor->getPanel (ResizableItemModel::ModeBRAttached, 0)->getLane());
    // The first anchor command left points selected, so the note is selected anew to give the
    // second one its range.
    selection().selectNote (group().getNote (0));
    editor->handleCommand (Invocation (ApplicationCommands::modifyCreateAnchorPoints));
    EXPECT_EQ (pointsOf (loudnessCurve), 2u);
    EXPECT_EQ (pointsOf (pitchDeviation), 0u);
}

TEST_F (TrackEditorFrame, CutAndDirectPasteMoveNotesAsOneUndoStepEach)
{
    focus (editor->getPianoRoll());
    selection().selectNote (group().getNote (0));
    selection().selectNote (group().getNote (1));
    fire (ApplicationCommands::editCut);
    // Two of the four notes are gone. The paste below relies on this count, so the test stops here
    // if the cut failed.
    ASSERT_EQ (group().getNumNotes(), 2);

    // Direct: at the snapped time under the last press on the canvas.
    auto& canvas = editor->getPianoRoll();
    const auto& system = editorModel().getCoordinateSystem();
    // 5.3 quarters is chosen to lie off the grid, so that a paste without snapping would be
    // noticed.
    const auto x = 51 + (int) system.timeToPixel (5.3 * quarter);
    const auto press = toolkit_test::mouseEvent (canvas, { (float) x, 100.0f }, juce::ModifierKeys::leftButtonModifier);
    canvas.mouseDown (press);
    canvas.mouseUp (press);
    focus (editor->getPianoRoll());
    fire (ApplicationCommands::editPaste, Invocation::direct);
    ASSERT_EQ (group().getNumNotes(), 4);
    // The time is read back from the whole pixel x, because the cast to int has already moved it
    // slightly away from 5.3 quarters. Notes 0 and 1 are the ones the cut left, so note 2 is the
    // first pasted one.
    EXPECT_EQ (group().getNote (2)->getOnset(), system.snap ((int64_t) system.pixelToTime (x - 51)));

    // The first undo takes back the whole paste (4 to 2 notes), the second the whole cut (2 to 4).
    model->getUndoManager().undo();
    EXPECT_EQ (group().getNumNotes(), 2);
    model->getUndoManager().undo();
    EXPECT_EQ (group().getNumNotes(), 4);
    EXPECT_EQ (group().getNote (0)->getOnset(), 0);

    // From a key or a menu: the stored preference decides, asked for first when there is none.
    dialogs->pastePreference = 0;
    fire (ApplicationCommands::editPaste, Invocation::fromKeyPress);
    EXPECT_EQ (dialogs->pasteQuestions, 1);
    // Asking the question pastes nothing by itself, so the four restored notes are still all there
    // is.
    EXPECT_EQ (group().getNumNotes(), 4);
}

TEST_F (TrackEditorFrame, EscapeLeavesAGroupOnlyWithNothingSelected)
{
    editorModel().switchToGroup (1, false);
    focus (editor->getPianoRoll());
    // With a note selected, Escape is reported as not handled and the editor stays in group 1,
    // leaving the key to whoever handles it next.
    selection().selectNote (track().getGroupReference (1)->getTarget()->getNote (0));
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (editorModel().getCurrentGroupIndex(), 1);

    selection().clearAll (true);
    // Now that Escape would leave the group, another key must still be passed on unhandled.
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (editorModel().getCurrentGroupIndex(), 0);
}

TEST_F (TrackEditorFrame, ParameterPanelsFollowThePanelStack)
{
    auto& first = addPanel();
    auto& second = addPanel();
    ASSERT_EQ (editor->getNumPanels (ResizableItemModel::ModeBRAttached), 2);
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (i);
        // The model's extent is already in the editor's vertical coordinates, so it serves
        // directly as the panel's y and height. Horizontally a panel starts at 51 px like the
        // ruler.
        const auto [start, end] = editorModel().getItem (ResizableItemModel::ModeBRAttached, i)->getExtentInContainer();
        EXPECT_EQ (editor->getPanel (ResizableItemModel::ModeBRAttached, i)->getBounds(), juce::Rectangle<int> (51, start, width - 51, end - start));
    }
    // Comparing addresses shows that the panel works on the very model in the stack and not on a
    // copy.
    EXPECT_EQ (&editor->getPanel (ResizableItemModel::ModeBRAttached, 1)->getPanelModel(), &second);

    // A panel model's own events reach its panel.
    first.magnification = 2;
    // The field is written before the event goes out, so a panel that reads the model on receiving
    // it finds the new value. Magnification 2 lights button 0.
    first.sendEvent (std::make_unique<ParameterPanelModel::EventMagnificationChanged>());
    EXPECT_TRUE (editor->getPanel (ResizableItemModel::ModeBRAttached, 0)->getMagnificationButtons().getButtonState (0));

    // Moved to the other stack, the panel goes along; a new frame starts with the model's panels.
    editorModel().reinsertItem (ResizableItemModel::ModeBRAttached, 1, ResizableItemModel::ModeTLAttached, 0);
    EXPECT_EQ (editor->getNumPanels (ResizableItemModel::ModeBRAttached), 1);
    EXPECT_EQ (&editor->getPanel (ResizableItemModel::ModeTLAttached, 0)->getPanelModel(), &second);
    // The model object survives the move, so the reference taken at the start can be asked for its
    // new extent.
    const auto [start, end] = second.getExtentInContainer();
    EXPECT_EQ (editor->getPanel (ResizableItemModel::ModeTLAttached, 0)->getBounds(), juce::Rectangle<int> (51, start, width - 51, end - start));
    open();
    EXPECT_EQ (&editor->getPanel (ResizableItemModel::ModeTLAttached, 0)->getPanelModel(), &second);
    EXPECT_EQ (editor->getPanel (ResizableItemModel::ModeTLAttached, 0)->getLane().getNumAreas(), 2);

    editorModel().removeItem (ResizableItemModel::ModeBRAttached, 0);
    EXPECT_EQ (editor->getNumPanels (ResizableItemModel::ModeBRAttached), 0);
    EXPECT_EQ (editor->getNumPanels (ResizableItemModel::ModeTLAttached), 1);
}

TEST_F (TrackEditorFrame, PlayheadAndSnappingFollowTheirModels)
{
    auto& system = editorModel().getCoordinateSystem();
    // The limits leave room to scroll to quarter 8 further down.
    system.setTimeLimits (0, 100.0 * quarter);
    auto& playback = model->getPlaybackModel();
    const auto secondsPerQuarter = 0.5; // 120 beats a minute
    // Quarter 4 lies at 4 * 0.5 = 2 seconds.
    playback.seek (true, true, 4 * secondsPerQuarter);
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return editor->getPlayheadCursor().isVisible(); }));
    EXPECT_EQ (editor->getPlayheadCursor().getBounds().getCentreX(), 51 + (int) system.timeToPixel (4.0 * quarter));
    EXPECT_EQ (editor->getPlayheadCursor().getY(), 50);

    // With the left edge at quarter 8, the playhead at quarter 4 lies outside the view. It has to
    // disappear at once, with no message loop run in between.
    system.setTimeLeft (8.0 * quarter);
    EXPECT_FALSE (editor->getPlayheadCursor().isVisible());

    // The box shows the grid's snapping and sets it.
    const auto values = CoordinateSystem::getSnappingChoiceValues();
    system.setSnapping (8);
    // The selected id is the zero-based index of the value in the list of choices.
    EXPECT_EQ (values[editor->getSnappingBox().getSelectedId()], 8);
    // A menu result is one higher than the index, since JUCE reports 0 for a menu closed without a
    // choice.
    editor->getSnappingBox().menuResultChosen (values.indexOf (16) + 1);
    EXPECT_EQ (system.getSnapping(), 16);
}
} // namespace
