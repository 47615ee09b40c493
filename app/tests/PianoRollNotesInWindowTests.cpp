// The piano roll's note bars as a user meets them in the main window: bars that follow the
// document and the view, the drags, presses and double clicks on them and on empty space, the
// hints and the Tab key, with every model event reaching them through the window's own routing.
#include "app/StudioDialogs.h"
#include "app/tests/DialogTestSupport.h"
#include "app/tests/PianoRollWindowFixture.h"
#include "appmodel/ParameterPanelModel.h"
#include "appmodel/PianoRollModel.h"
#include "model/CompoundChange.h"
#include "model/ProjectBounds.h"
#include "ui/trackeditor/ParameterPanel.h"
#include "ui/toolkit/StatusBar.h"

namespace
{
using namespace window_test;

struct PianoRollNotesInWindow : PianoRollInWindow
{
    // The editor shows the track afresh, as when the user switches to it.
    void reopenTrack()
    {
        editorModel().setCurrentTrack (&track(), false);
        settle();
    }
    void switchToGroup (int index)
    {
        editorModel().switchToGroup (index, false);
        settle();
    }
    void addMadeNote (std::unique_ptr<Note> made)
    {
        group().addNote (std::move (made), -1, false);
        settle();
    }
    ApplicationSettings& settings() { return ApplicationSettings::getInstance(); }
    PianoRollModel& flags() { return editorModel().getPianoRollModel(); }
};

TEST_F (PianoRollNotesInWindow, BarsFollowTheNotesInView)
{
    addNote (0, Q, 60);
    auto detuned = makeNote (Q, Q, 62);
    detuned->detune = 50;
    addMadeNote (std::move (detuned));
    addNote (20 * Q, Q, 60);
    auto& verse = *track().getGroupReference (1);
    verse.pitchOffset = 2;
    verse.sendRepositionEvent (true);
    settle();

    const auto c4 = rowTop (60);
    struct Case
    {
        const char* what;
        int area, index;
        juce::Rectangle<int> bounds; // empty: hidden
    };
    const std::vector<Case> inView {
        { "a quarter on C4", 0, 0, { 0, c4, 100, 10 } },
        { "half a semitone up from D4", 0, 1, { 100, c4 - 25, 100, 10 } },
        { "a note out of view", 0, 2, {} },
        { "the verse's note, its placement 2 quarters on and 2 semitones up", 1, 0, { 200, c4 - 20, 100, 10 } },
    };
    for (const auto& c : inView)
    {
        SCOPED_TRACE (c.what);
        const auto& shown = bar (c.index, c.area);
        EXPECT_EQ (shown.isVisible(), ! c.bounds.isEmpty());
        EXPECT_TRUE (c.bounds.isEmpty() || shown.getBounds() == c.bounds) << shown.getBounds().toString();
    }
    screenshot (*window, "piano-roll-notes-in-window");

    system().setTimeLeft (19.0 * Q);
    settle();
    EXPECT_FALSE (bar (0).isVisible()) << "scrolled out of view";
    ASSERT_TRUE (bar (2).isVisible());
    EXPECT_EQ (bar (2).getBounds(), juce::Rectangle<int> (100, c4, 100, 10));
    system().setTimeLeft (0.0);
    settle();

    // Bar i shows note i through additions, removals and moves; overlapping notes are dimmed.
    group().addNote (makeNote (Q / 2, Q, 60), -1, true);
    settle();
    ASSERT_EQ (mainArea().getNumNoteBars(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (bar (i).getNote(), group().getNote (i));
    EXPECT_TRUE (bar (0).isOverlapped() && bar (1).isOverlapped() && bar (2).isOverlapped());
    EXPECT_TRUE (bar (1).isVisible());
    EXPECT_EQ (bar (1).getBounds().getX(), 50);

    press (C::editUndo);
    ASSERT_EQ (mainArea().getNumNoteBars(), 3);
    EXPECT_EQ (bar (1).getNote(), group().getNote (1));
    EXPECT_FALSE (bar (0).isOverlapped() || bar (1).isOverlapped());

    // Inside a group the other placements' notes are dimmed, and only the edited area is enabled.
    switchToGroup (1);
    EXPECT_TRUE (bar (0).isOverlapped());
    EXPECT_FALSE (mainArea().isEnabled());
    EXPECT_TRUE (pianoRoll().getNoteArea (1)->isEnabled());
    EXPECT_FALSE (bar (0, 1).isOverlapped());
}

TEST_F (PianoRollNotesInWindow, TextsAndCurvesGiveWayAsTheViewZoomsOut)
{
    auto sung = makeNote (0, 3 * Q, 60);
    sung->phonemes = "l a";
    sung->attributes.exprGroup = "soft";
    addMadeNote (std::move (sung));
    auto high = makeNote (4 * Q, 2 * Q, 66);
    high->phonemes = "m i";
    addMadeNote (std::move (high));
    addNote (5 * Q, 3 * Q / 2, 50); // overlaps the note on 66
    for (int i : { 1, 2 })
        track().getGroupReference (i)->getTarget()->getNote (0)->pitch = 40;
    reopenTrack();

    auto& roll = pianoRoll();
    const auto accent = roll.findColour (0x0FF09005), lyrics = roll.findColour (0x0FF09003), barColour = roll.findColour (0x0FF09001);
    const auto background = juce::Colour (0xff2e2e2eu);
    const auto c4 = rowTop (60);

    struct Case
    {
        double zoom; // px per quarter note
        bool phonemes, names, curve;
    };
    for (const auto& c : { Case { 14.0, false, false, false }, Case { 30.0, true, false, true }, Case { 100.0, true, true, true } })
    {
        SCOPED_TRACE (c.zoom);
        system().setTimeScale (c.zoom / (double) Q);
        settle();
        ASSERT_DOUBLE_EQ (system().getTimePxPerUnit(), c.zoom / (double) Q);
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! mainArea().isRefreshPending(); }));
        const auto image = toolkit_test::paint (roll);
        // Canvas pixels of the first 1.5 quarters of a note starting at `quarter` in row y.
        const auto row = [&] (double quarter, int y) { return juce::Rectangle<int> (51 + (int) (quarter * c.zoom), y, (int) (1.5 * c.zoom), 10); };
        EXPECT_EQ (toolkit_test::countNear (image, row (0, c4 - 10), accent) > 0, c.phonemes) << "above the bar";
        EXPECT_EQ (toolkit_test::countNear (image, row (0, c4 + 10), accent) > 0, c.names) << "below the bar";
        EXPECT_GT (toolkit_test::countNear (image, row (0, c4), lyrics), 0) << "lyrics at every zoom";
        // The overlapping note's phonemes show at half strength: never at the full colour.
        EXPECT_EQ (toolkit_test::countNear (image, row (4, c4 - 70), accent), 0);
        EXPECT_EQ (toolkit_test::countNear (image, row (4, c4 - 70), background.interpolatedWith (accent, 0.5f)) > 0, c.phonemes);
        // The default pitch line runs through the middle of the bar, right of its lyric.
        const auto middle = juce::Rectangle<int> (51 + (int) (1.5 * c.zoom), c4 + 3, 10, 4);
        EXPECT_EQ (toolkit_test::countNear (image, middle, barColour, 4) < middle.getWidth() * middle.getHeight(), c.curve);
        if (c.zoom == 100.0)
            toolkit_test::saveScreenshot (image, "piano-roll-texts-in-window");
    }
}

// One drag of a selected note, then one undo step brings it back.
TEST_F (PianoRollNotesInWindow, DragsMoveResizeAndDetuneTheSelection)
{
    addNote (Q, Q, 60);
    clickBar (bar (0));
    ASSERT_TRUE (bar (0).isSelected());
    settings().setOverlaplessResizingMode (false);

    struct Case
    {
        const char* what;
        juce::ModifierKeys mods;
        juce::Point<int> at, by;
        int64_t onset, duration;
        int pitch, detune;
    };
    const auto middle = juce::Point<int> (50, 5), rightEdge = juce::Point<int> (98, 5), leftEdge = juce::Point<int> (1, 5);
    const std::vector<Case> cases {
        { "move: time snapped, pitch by rows", {}, middle, { 37, -10 }, Q + Q / 4, Q, 61, 0 },
        { "Shift keeps the time", shift, middle, { 37, -10 }, Q, Q, 61, 0 },
        { "Ctrl keeps the pitch", ctrl, middle, { 37, -10 }, Q + Q / 4, Q, 60, 0 },
        { "Alt keeps the pitch", alt, middle, { 37, -10 }, Q + Q / 4, Q, 60, 0 },
        { "Ctrl+Alt moves without snapping", ctrl + alt, middle, { 37, -10 }, Q + 37 * Q / 100, Q, 61, 0 },
        { "Shift+Alt keeps both", shift + alt, middle, { 37, -10 }, Q, Q, 60, 0 },
        { "never before the project start", {}, middle, { -300, 0 }, 0, Q, 60, 0 },
        { "Shift+Ctrl detunes by quarter semitones", shift + ctrl, middle, { 40, -3 }, Q, Q, 60, 25 },
        { "a detune past 75 cents becomes a semitone", shift + ctrl, middle, { 0, -9 }, Q, Q, 61, 0 },
        { "right edge: end snapped", {}, rightEdge, { 60, 0 }, Q, 3 * Q / 2, 60, 0 },
        { "right edge with Ctrl+Alt: not snapped", ctrl + alt, rightEdge, { 60, 0 }, Q, Q + 60 * Q / 100, 60, 0 },
        { "left edge: start snapped, end kept", {}, leftEdge, { 30, 0 }, Q + Q / 4, 3 * Q / 4, 60, 0 },
        { "no shorter than a grid step", {}, rightEdge, { -200, 0 }, Q, Q / 4, 60, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        gesture (bar (0), c.at, c.by, c.mods);
        EXPECT_EQ (note (0).onset, c.onset);
        EXPECT_EQ (note (0).duration, c.duration);
        EXPECT_EQ (note (0).pitch, c.pitch);
        EXPECT_EQ (note (0).detune, c.detune);
        EXPECT_EQ (group().getOpenEditCount(), 0) << "the release closed the edit";
        EXPECT_EQ (bar (0).getBounds().getX(), (int) std::lround ((double) note (0).onset * 100.0 / (double) Q)) << "the bar followed";

        press (C::editUndo);
        EXPECT_EQ (note (0).onset, Q);
        EXPECT_EQ (note (0).duration, Q);
        EXPECT_EQ (note (0).pitch, 60);
        EXPECT_EQ (note (0).detune, 0);
        EXPECT_FALSE (undoManager().canUndo()) << "one undo step per drag";
        ASSERT_TRUE (bar (0).isSelected());
    }
}

// Notes the group lets go leave the selection, the set that answers "is it selected?" too: a note
// made later where a removed one lay in memory must not count as selected.
TEST_F (PianoRollNotesInWindow, NotesTheGroupLetsGoLeaveTheSelection)
{
    using Removal = std::function<std::vector<const Note*>()>;
    const auto selectedNow = [this] {
        const auto& selected = selection().getSelectedNoteArray();
        return std::vector<const Note*> (selected.begin(), selected.end());
    };
    const auto pressing = [this, selectedNow] (juce::CommandID command) {
        return [this, selectedNow, command] {
            const auto gone = selectedNow();
            press (command);
            return gone;
        };
    };
    struct Case
    {
        const char* what;
        std::vector<int> selected;
        Removal remove;
        int notesLeft;
        const char* screenshot = nullptr;
    };
    const std::vector<Case> cases {
        { "Delete of every note, all selected", { 0, 1, 2, 3 }, pressing (C::editDelete), 0 },
        { "Delete of the selected notes among others", { 1, 3 }, pressing (C::editDelete), 2 },
        { "Cut", { 0, 2 }, pressing (C::editCut), 2, "piano-roll-after-cutting-selected-notes" },
        { "undo of a paste, which selected what it put in",
          { 0, 1 },
          [this, selectedNow] {
              answers->pastePreference = 1;
              press (C::editCopy);
              press (C::editPaste);
              const auto pasted = selectedNow();
              EXPECT_EQ (pasted.size(), 2u);
              EXPECT_EQ (group().getNumNotes(), 6);
              press (C::editUndo);
              return pasted;
          },
          4 },
    };
    press (C::viewMultiEditTool);
    click (pianoRoll()); // the keys go to the piano roll
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        while (group().getNumNotes() > 0)
            group().removeNote (0, false);
        for (int i = 0; i < 4; ++i)
            addNote (i * Q, Q, 60 + i);
        selection().clearAll (true);
        for (const auto index : c.selected)
            selection().selectNote (&note (index));
        settle();

        const auto gone = c.remove();
        ASSERT_EQ (group().getNumNotes(), c.notesLeft);
        EXPECT_EQ (selection().getNumSelectedNotes(), 0);
        for (const auto* note : gone)
            EXPECT_FALSE (selection().isNoteSelected (note)) << "a removed note still counts as selected";
        if (c.screenshot != nullptr)
            toolkit_test::saveScreenshot (toolkit_test::paint (pianoRoll()), c.screenshot);
    }
}

// In the main group another group's notes stand for the group: a drag moves the placement, its
// grabbed note landing on the grid.
TEST_F (PianoRollNotesInWindow, DraggingAnotherGroupsNoteMovesThePlacement)
{
    auto& verse = *track().getGroupReference (1); // quarters 2 to 3, its note on C4
    clickBar (bar (0, 1));
    ASSERT_TRUE (selection().isGroupSelected (&verse));
    ASSERT_TRUE (bar (0, 1).isSelected());

    gesture (bar (0, 1), { 50, 5 }, { 37, -10 });
    EXPECT_EQ (verse.blickOffset, 2 * Q + Q / 4);
    EXPECT_EQ (verse.pitchOffset, 1);
    EXPECT_EQ (bar (0, 1).getBounds(), juce::Rectangle<int> (225, rowTop (61), 100, 10)) << "its bars followed";

    press (C::editUndo);
    EXPECT_EQ (verse.blickOffset, 2 * Q);
    EXPECT_EQ (verse.pitchOffset, 0);
    EXPECT_FALSE (undoManager().canUndo()) << "one undo step";
}

TEST_F (PianoRollNotesInWindow, PressesSelectNotesAndGroups)
{
    // Clear of the verse's note (quarters 2 to 3), which lies under any note of the main group.
    for (auto at : { 0, 1, 4 })
        addNote (at * Q, Q, 60);
    auto* verse = track().getGroupReference (1);

    struct Case
    {
        const char* what;
        int group, area, noteIndex; // the edited group, the pressed bar's area and note
        juce::ModifierKeys mods;
        bool release;              // a release without a drag follows
        std::vector<int> expected; // selected notes of the main group, note 0 selected first
        bool verseSelected;
    };
    const std::vector<Case> cases {
        { "a press selects the note alone", 0, 0, 1, {}, false, { 1 }, false },
        { "Ctrl adds it", 0, 0, 1, ctrl, false, { 0, 1 }, false },
        { "Shift extends up to it", 0, 0, 2, shift, false, { 0, 1, 2 }, false },
        { "a press on a selected note keeps the selection", 0, 0, 0, {}, false, { 0 }, false },
        { "Ctrl+click on a selected note unselects it", 0, 0, 0, ctrl, true, {}, false },
        { "another group's note selects its group", 0, 1, 0, {}, false, {}, true },
        { "inside a group, another group's note selects nothing", 2, 1, 0, {}, false, { 0 }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        switchToGroup (c.group);
        selection().clearAll (true);
        selection().selectNote (group().getNote (0));
        settle();
        const auto at = inWindow (bar (c.noteIndex, c.area), { 50, 5 });
        mouse->heldKeys = c.mods.getRawFlags();
        mouse->waitOutDoubleClick();
        mouse->move (at);
        mouse->press (at);
        if (c.release)
            mouse->release (at);
        settle();
        EXPECT_EQ (selectedNoteIndices(), c.expected);
        EXPECT_EQ (selection().isGroupSelected (verse), c.verseSelected);
        EXPECT_EQ (pianoRoll().getNoteArea (1)->isReferenceSelected(), c.verseSelected);
        if (! c.release)
            mouse->release (at);
        mouse->heldKeys = 0;
        settle();
    }

    // A double click on another group's note enters that group.
    switchToGroup (0);
    doubleClickAt (inWindow (bar (0, 1), { 50, 5 }));
    EXPECT_EQ (editorModel().getCurrentGroupIndex(), 1);
}

TEST_F (PianoRollNotesInWindow, EmptySpaceCreatesNotesWithTheUsersDefaults)
{
    struct Case
    {
        const char* what;
        bool freehand;
        int clicks;
        juce::Point<int> by;
        const char* lyric;
        const char* pitchMode;
        int64_t onset, duration; // duration 0: no note
        bool instant;
        int musicalType;
    };
    const std::vector<Case> cases {
        { "a double click makes a quarter note on the grid", false, 2, {}, "la", "sing", Q + Q / 4, Q, true, Note::singing },
        { "with the user's lyric and manual pitch", false, 2, {}, "na", "manual", Q + Q / 4, Q, false, Note::singing },
        { "rap", false, 2, {}, "la", "rap", Q + Q / 4, Q, true, Note::rap },
        { "a drag right after the double click sets its length", false, 2, { 60, 0 }, "la", "sing", Q + Q / 4, Q / 2, true, Note::singing },
        { "freehand: a single press and a drag right draw it", true, 1, { 60, 0 }, "la", "sing", Q + Q / 4, Q / 2, true, Note::singing },
        { "freehand: a drag of 5 px draws nothing", true, 1, { 5, 0 }, "la", "sing", 0, 0, true, Note::singing },
        { "freehand: a double click does nothing", true, 2, {}, "la", "sing", 0, 0, true, Note::singing },
        { "a single press without freehand does nothing", false, 1, {}, "la", "sing", 0, 0, true, Note::singing },
    };
    const auto row61 = rowTop (61) + 5;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        flags().modeFreehand = c.freehand;
        settings().setDefaultLyrics (c.lyric);
        settings().setDefaultPitchMode (c.pitchMode);
        gesture (pianoRoll(), { 51 + 137, row61 }, c.by, {}, c.clicks); // 1.37 quarters, row 61
        if (c.duration == 0)
        {
            EXPECT_EQ (group().getNumNotes(), 0);
            continue;
        }
        ASSERT_EQ (group().getNumNotes(), 1);
        EXPECT_EQ (note (0).onset, c.onset);
        EXPECT_EQ (note (0).duration, c.duration);
        EXPECT_EQ (note (0).pitch, 61);
        EXPECT_EQ (note (0).lyrics, c.lyric);
        EXPECT_EQ (note (0).isInstantMode(), c.instant);
        EXPECT_EQ (note (0).musicalType, c.musicalType);
        EXPECT_EQ (selectedNoteIndices(), std::vector<int> { 0 });
        EXPECT_EQ (group().getOpenEditCount(), 0);
        EXPECT_TRUE (bar (0).isVisible());

        press (C::editUndo);
        EXPECT_EQ (group().getNumNotes(), 0) << "one undo step";
        EXPECT_FALSE (undoManager().canUndo());
    }

    // Ctrl keeps the selection, yet the drag sets the new note's length alone.
    for (const auto freehand : { false, true })
    {
        SCOPED_TRACE (freehand ? "drawn" : "double click");
        flags().modeFreehand = freehand;
        auto& kept = addNote (0, Q, 60);
        selection().selectNote (&kept);
        gesture (pianoRoll(), { 51 + 237, row61 }, { 60, 0 }, ctrl, freehand ? 1 : 2);
        ASSERT_EQ (group().getNumNotes(), 2);
        EXPECT_EQ (note (0).duration, Q) << "the note selected before";
        EXPECT_EQ (note (1).duration, Q / 2);
        group().removeNote (1, false);
        group().removeNote (0, false);
        settle();
    }

    // Inside a placed group the note lands in that group, relative to its start.
    flags().modeFreehand = false;
    switchToGroup (1);
    gesture (pianoRoll(), { 51 + 250, row61 }, {}, {}, 2);
    auto& verse = *track().getGroupReference (1)->getTarget();
    ASSERT_EQ (verse.getNumNotes(), 2);
    EXPECT_EQ (verse.getNote (1)->onset, Q / 2);
    EXPECT_EQ (group().getNumNotes(), 0);
}

// A group holding all the notes a group may takes no drawn note, whichever way it is drawn: the
// gesture adds nothing and the window's own box, answered here, says which bound.
TEST_F (PianoRollNotesInWindow, ANoteDrawnIntoAFullGroupIsRefusedInABoxNamingTheBound)
{
    model->setDialogs (std::make_unique<StudioDialogs> (window.getComponent()));
    // Beyond the view, loaded as a file's reader loads them.
    fillGroupTo (group(), ProjectBounds::maximumNotesPerGroup, 200);
    settle();
    const auto row61 = rowTop (61) + 5;
    for (const auto freehand : { false, true })
    {
        SCOPED_TRACE (freehand ? "freehand" : "double click");
        flags().modeFreehand = freehand;
        gesture (pianoRoll(), { 51 + 137, row61 }, { 60, 0 }, {}, freehand ? 1 : 2);
        auto* box = dialog_test::awaitModalDialog();
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (dialog_test::messageBoxesShown(),
                   juce::StringArray ("Nothing was drawn. " + ProjectBounds::tooManyNotesInAGroup (ProjectBounds::Tense::wouldHold)));
        dialog_test::press (*box, "OK");
        EXPECT_EQ (group().getNumNotes(), ProjectBounds::maximumNotesPerGroup);
        EXPECT_EQ (group().getNote (0)->onset, 200 * Q);
        EXPECT_FALSE (undoManager().canUndo());
        EXPECT_EQ (selection().getNumSelectedNotes(), 0);
    }
}

// A freehand press that draws nothing leaves a request behind; the next press must forget it, or
// a rubber band in direct pitch editing would never start.
TEST_F (PianoRollNotesInWindow, EveryPressForgetsTheLastPressOutcome)
{
    click (*editor().getToolButtons().getButton (BlickBasedEditor::freehandTool));
    ASSERT_TRUE (flags().modeFreehand);
    const auto row61 = rowTop (61) + 5;
    gesture (pianoRoll(), { 51 + 137, row61 }, {});
    EXPECT_TRUE (pianoRoll().getPressOutcome().startDrawing);

    click (*editor().getToolButtons().getButton (BlickBasedEditor::multiEditTool));
    click (*editor().getEditingModeButtons().getButton (BlickBasedEditor::directPitchEditing));
    ASSERT_FALSE (flags().modeFreehand);
    ASSERT_TRUE (flags().modeDirectPitchEditing);
    const auto from = onCanvas (51 + 150, rowTop (60)), to = onCanvas (51 + 250, rowTop (58));
    mouse->waitOutDoubleClick();
    mouse->move (from);
    mouse->press (from);
    mouse->dragTo (from + juce::Point<int> (1, 0));
    mouse->dragTo (to);
    EXPECT_TRUE (pianoRoll().isSelecting()) << "the band started";
    mouse->release (to);
    settle();
    EXPECT_FALSE (pianoRoll().isSelecting());
}

TEST_F (PianoRollNotesInWindow, HintsNameWhatAPressWouldDo)
{
    model->getUIModel().setStatusBarShown (true);
    settle();
    auto sung = makeNote (0, Q, 60);
    sung->phonemes = "l a";
    addMadeNote (std::move (sung));
    addNote (Q, Q, 60);

    // The pointer comes in from empty space below the notes.
    const auto away = onCanvas (pianoRoll().getWidth() - 20, pianoRoll().getHeight() - 20);
    struct Case
    {
        const char* hint;
        int group, area;
        bool selectNote, selectVerse, edge;
    };
    const std::vector<Case> cases {
        { "Ctrl + Alt + drag to resize the note without snapping.", 0, 0, false, false, true },
        { "Ctrl + click to unselect the note.", 0, 0, true, false, false },
        { "Click to select the note; Double click to edit lyrics; Shift + drag to move vertically; Ctrl + drag to move "
          "horizontally; Ctrl + Alt + drag to move without snapping.",
          0, 0, false, false, false },
        { "Ctrl + click to add this note to the selection; Shift + click to expand the selection up to this note.", 0, 0, false, true, false },
        { "This note belongs to the parent track. Double click to exit the current group.", 1, 0, false, false, false },
        { "This note belongs to group \"verse\". Double click to enter the group.", 2, 1, false, false, false },
        { "This note belongs to group \"verse\". Click to select the group; Double click to enter the group.", 0, 1, false, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hint);
        switchToGroup (c.group);
        selection().clearAll (true);
        auto& hovered = bar (c.area == 0 ? 1 : 0, c.area);
        if (c.selectNote)
            selection().selectNote (hovered.getNote());
        if (c.selectVerse)
            selection().selectGroup (track().getGroupReference (1));
        mouse->move (away);
        settle();
        if (c.edge)
        {
            mouse->move (inWindow (hovered, { 50, 5 }));
            settle();
            mouse->move (inWindow (hovered, { 99, 5 }));
        }
        else
        {
            mouse->move (inWindow (hovered, { 50, 5 }));
        }
        EXPECT_EQ (lastStatusText(), c.hint);
        if (c.edge)
        {
            // Off the edge again, which posts the bar's own hint.
            mouse->move (inWindow (hovered, { 50, 5 }));
            lastStatusText();
        }
    }

    // Over the phonemes above a note, on empty space of the canvas, with nothing selected.
    switchToGroup (0);
    selection().clearAll (true);

    // While a lyric is typed the field's own hint stays, whatever note the pointer passes.
    doubleClickAt (inWindow (bar (0), { 10, 5 }));
    ASSERT_EQ (mainArea().getEditedBar(), &bar (0));
    mouse->move (inWindow (bar (1), { 50, 5 }));
    settle();
    mouse->move (inWindow (bar (1), { 99, 5 }));
    settle();
    ASSERT_NE (main().getStatusBar(), nullptr);
    EXPECT_TRUE (main().getStatusBar()->getDisplayedText().startsWith ("Press Enter to save the lyrics;"))
        << main().getStatusBar()->getDisplayedText();
    pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([this] { return mainArea().getEditedBar() == nullptr; }));
    selection().clearAll (true); // the double click selected the note
    settle();
    mouse->move (onCanvas (51 + 20, rowTop (61) + 5));
    EXPECT_EQ (lastStatusText(), "Double click to edit the phonemes.");
    mouse->move (onCanvas (51 + 120, rowTop (61) + 5));
    EXPECT_TRUE (lastStatusText().startsWith ("Scroll: ")) << "back to the canvas hint where no phonemes are";
}

TEST_F (PianoRollNotesInWindow, TabStepsThroughTheNotesAndKeepsThemInView)
{
    addNote (0, Q, 60);
    addNote (Q, Q, 60);
    addNote (20 * Q, Q, 90);
    // A click below the notes gives the canvas the keys.
    clickAt (onCanvas (pianoRoll().getWidth() - 20, pianoRoll().getHeight() - 20));
    ASSERT_TRUE (mainArea().hasKeyboardFocus (true));
    selection().selectNote (group().getNote (0));
    settle();

    struct Case
    {
        juce::ModifierKeys mods;
        int selected;
    };
    for (const auto& c : { Case { {}, 1 }, Case { {}, 2 }, Case { ctrl, 1 }, Case { ctrl, 0 }, Case { ctrl, 0 } })
    {
        pressKey (juce::KeyPress (juce::KeyPress::tabKey, c.mods, 0));
        EXPECT_EQ (selectedNoteIndices(), std::vector<int> { c.selected });
        if (c.selected == 2)
        {
            EXPECT_GE (system().getTimeViewRange().second, 21.0 * Q) << "its end came into view";
            EXPECT_GE (system().getValueViewRange().second, 91.0);
        }
    }
    EXPECT_FALSE (mainArea().keyPressed (juce::KeyPress ('a'))) << "other keys go on to the commands";

    // With groups selected instead, the main area steps through the placements.
    selection().clearAll (true);
    selection().selectGroup (track().getGroupReference (1));
    pressKey (juce::KeyPress (juce::KeyPress::tabKey));
    EXPECT_TRUE (selection().isGroupSelected (track().getGroupReference (2)));
    EXPECT_FALSE (pianoRoll().getNoteArea (1)->keyPressed (juce::KeyPress (juce::KeyPress::tabKey))) << "only the main area does";
}
// The window closed while a lyric is typed: the field's focus loss reaches a frame whose pieces
// all still stand.
TEST_F (PianoRollNotesInWindow, ClosingTheWindowWhileALyricIsTypedEndsCleanly)
{
    addNote (0, Q, 60, "la");
    doubleClickAt (inWindow (bar (0), { 10, 5 }));
    ASSERT_EQ (mainArea().getEditedBar(), &bar (0));
    ASSERT_TRUE (mainArea().getLyricsEditor().hasKeyboardFocus (false));
    pressKey (juce::KeyPress (0, {}, 'n'));
    mouse.reset();
    MainWindow::endSession (window.getComponent());
    EXPECT_EQ (window.getComponent(), nullptr);
}
TEST_F (PianoRollNotesInWindow, PlacementsComingAndGoingKeepAreasAndTagsBeside)
{
    switchToGroup (1);
    EXPECT_TRUE (pianoRoll().getCurrentNoteArea()->isActive());
    EXPECT_FALSE (mainArea().isActive());
    for (int i : { 0, 2 })
        EXPECT_GT (pianoRoll().getIndexOfChildComponent (pianoRoll().getNoteArea (1)), pianoRoll().getIndexOfChildComponent (pianoRoll().getNoteArea (i)))
            << "in front of the other areas";
    switchToGroup (0);

    const auto children = pianoRoll().getNumChildComponents();
    track().removeGroupReference (2, false); // the chorus
    settle();
    EXPECT_EQ (pianoRoll().getNumNoteAreas(), 2);
    EXPECT_EQ (pianoRoll().getNumChildComponents(), children - 2) << "area and tag left the canvas";

    auto& bridge = addLibraryGroup ("bridge");
    bridge.addNote (makeNote (0, Q, 60), -1, false);
    place (bridge, track(), 9 * Q);
    settle();
    const auto added = track().getNumGroupReferences();
    ASSERT_EQ (pianoRoll().getNumNoteAreas(), 3);
    EXPECT_EQ (pianoRoll().getNoteArea (added)->getReference()->getTarget(), &bridge);
    EXPECT_EQ (pianoRoll().getNoteArea (added)->getBounds(), pianoRoll().getNoteAreaBounds());
    EXPECT_EQ (pianoRoll().getGroupTag (added)->getX(), 51 + 900 + 6);
}

TEST_F (PianoRollNotesInWindow, SelectionAndDisplayChangesReachTheAreas)
{
    clickBar (bar (0, 1)); // the verse's note: the verse is selected
    EXPECT_TRUE (pianoRoll().getNoteArea (1)->isReferenceSelected());
    invoke (C::editUnselect, Invocation::fromKeyPress);
    EXPECT_FALSE (pianoRoll().getNoteArea (1)->isReferenceSelected());

    click (*editor().getEditingModeButtons().getButton (BlickBasedEditor::directPitchEditing));
    click (*editor().getToolButtons().getButton (BlickBasedEditor::freehandTool));
    ASSERT_TRUE (flags().modeDirectPitchEditing && flags().modeFreehand);
    for (int i = 0; i < pianoRoll().getNumNoteAreas(); ++i)
    {
        bool self = true, children = false;
        pianoRoll().getNoteArea (i)->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self) << "direct pitch editing: presses pass to the canvas";
        EXPECT_FALSE (children) << "past the note bars too";
        EXPECT_EQ (pianoRoll().getNoteArea (i)->getPitchTool().getEditingMode(), 1) << "freehand";
    }
}
// A parameter panel's lane keeps one curve area per placement in step with the piano roll.
TEST_F (PianoRollNotesInWindow, ParameterLanesKeepOneAreaPerPlacement)
{
    editorModel().addItem (std::make_unique<ParameterPanelModel>());
    settle();
    auto* panel = editor().getPanel (ResizableItemModel::ModeBRAttached, 0);
    ASSERT_NE (panel, nullptr);
    auto& lane = panel->getLane();
    ASSERT_EQ (lane.getNumAreas(), 3);

    switchToGroup (2);
    EXPECT_TRUE (lane.getArea (2)->isEnabled());
    EXPECT_FALSE (lane.getArea (0)->isEnabled());
    EXPECT_FALSE (lane.getArea (1)->isEnabled());
    EXPECT_EQ (lane.getIndexOfChildComponent (lane.getArea (2)), 2) << "in front";
    switchToGroup (0);

    // The chorus dragged by its note to before the verse: re-sorted, its area goes along.
    auto* chorus = lane.getArea (2);
    auto* chorusGroup = track().getGroupReference (2)->getTarget();
    gesture (bar (0, 2), { 50, 5 }, { -450, 0 });
    ASSERT_EQ (track().getGroupReference (1)->getTarget(), chorusGroup);
    EXPECT_EQ (lane.getArea (1), chorus) << "a re-sorted placement takes its area along";

    track().removeGroupReference (1, false);
    settle();
    EXPECT_EQ (lane.getNumAreas(), 2);
}
} // namespace

// A change's notes reach the piano roll once the change is whole: bar i still shows note i, each
// bar once, when the editor switches to a track the same change filled as it settles, and the
// bars of notes a paste added and selected show selected, the others not.
TEST_F (PianoRollNotesInWindow, BarsShowTheirNotesOnceAChangeIsWhole)
{
    const auto expectBarsOfTheNotes = [this] {
        const auto& shown = editorModel().getCurrentTrack()->mainGroup;
        ASSERT_EQ (mainArea().getNumNoteBars(), shown.getNumNotes());
        for (int i = 0; i < shown.getNumNotes(); ++i)
        {
            EXPECT_EQ (bar (i).getNote(), shown.getNote (i)) << i;
            EXPECT_EQ (bar (i).isSelected(), selection().isNoteSelected (shown.getNote (i))) << i;
        }
    };
    for (int i = 0; i < 4; ++i)
        addNote (i * Q, Q, 60 + i);

    {
        SCOPED_TRACE ("a paste of two notes");
        press (C::viewMultiEditTool);
        click (pianoRoll()); // the keys go to the piano roll
        selection().selectNote (group().getNote (1));
        selection().selectNote (group().getNote (2));
        press (C::editCopy);
        answers->pastePreference = 1;
        press (C::editPaste);
        settle();
        ASSERT_EQ (group().getNumNotes(), 6);
        EXPECT_EQ (selection().getNumSelectedNotes(), 2);
        expectBarsOfTheNotes();
    }
    {
        SCOPED_TRACE ("a track added and filled in one change");
        auto& project = *model->getProject();
        {
            const CompoundChange change;
            auto& added = *project.getTrack (project.addTrack (std::make_unique<Track> (&project), -1, true));
            for (int i = 0; i < 5; ++i)
                added.mainGroup.addNote (makeNote (i * Q, Q, 65), -1, true);
        }
        settle();
        ASSERT_EQ (editorModel().getCurrentTrack(), project.getTrack (project.getNumTracks() - 1));
        ASSERT_EQ (editorModel().getCurrentTrack()->mainGroup.getNumNotes(), 5);
        expectBarsOfTheNotes();
    }
}
