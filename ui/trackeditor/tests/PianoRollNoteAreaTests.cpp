#include "model/NoteGroup.h"
#include "render/output/WriteSession.h"
#include "render/scheduling/GroupManager.h"
#include "render/scheduling/ProjectManager.h"
#include "render/scheduling/Scheduler.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"
#include "ui/trackeditor/tests/PianoRollTestSupport.h"

using namespace trackeditor_test;

namespace
{
// The canvas hears the document's and the editor's events as in the studio. 100 px per quarter
// note and 10 px per semitone: in the main group's area (canvas x 51 on) quarter q starts at
// x 100 q and pitch p's row spans y 195 - 10 (p - 60) to 205 - 10 (p - 60); the grid is a
// sixteenth note.
struct NoteArea : RoutedPianoRoll
{
    void SetUp() override
    {
        RoutedPianoRoll::SetUp();
        system.setValueScale (10.0);
        system.setValueCenter (60.0);
        system.setSnapping (4);
    }

    PianoRollNoteArea& mainArea() { return *roll.getNoteArea (0); }
    NoteBar& bar (int index, int area = 0) { return *roll.getNoteArea (area)->getNoteBar (index); }
    Note& note (int index) { return *group().getNote (index); }
    Note& addNote (int64_t onset, int64_t duration, int pitch)
    {
        auto added = project_test::makeNote (onset, duration);
        added->pitch = pitch;
        return *group().getNote (group().addNote (std::move (added), -1, false));
    }

    // A press, an optional drag by `by` and the release, on a note bar at a point of the bar.
    void dragBar (NoteBar& target, juce::Point<int> at, juce::Point<int> by, juce::ModifierKeys mods, int clicks = 1)
    {
        const auto buttons = mods.withFlags (juce::ModifierKeys::leftButtonModifier);
        const auto down = at.toFloat(), to = (at + by).toFloat();
        target.mouseDown (toolkit_test::mouseEvent (target, down, buttons, down, clicks));
        if (by != juce::Point<int>())
            target.mouseDrag (toolkit_test::mouseEvent (target, to, buttons, down, clicks, true));
        target.mouseUp (toolkit_test::mouseEvent (target, to, buttons, down, clicks, by != juce::Point<int>()));
    }
    void click (NoteBar& target, juce::ModifierKeys mods = {}) { dragBar (target, { 50, 5 }, {}, mods); }

    // The same on empty space of the canvas.
    void dragCanvas (juce::Point<int> at, juce::Point<int> by, int clicks = 1)
    {
        const auto down = at.toFloat(), to = (at + by).toFloat();
        roll.mouseDown (toolkit_test::mouseEvent (roll, down, leftButton, down, clicks));
        if (by != juce::Point<int>())
            roll.mouseDrag (toolkit_test::mouseEvent (roll, to, leftButton, down, clicks, true));
        roll.mouseUp (toolkit_test::mouseEvent (roll, to, leftButton, down, clicks, by != juce::Point<int>()));
    }

    std::vector<int> selectedNoteIndices()
    {
        std::vector<int> indices;
        for (int i = 0; i < group().getNumNotes(); ++i)
            if (editor.getSelection().isNoteSelected (group().getNote (i)))
                indices.push_back (i);
        return indices;
    }
};

const juce::ModifierKeys shift { juce::ModifierKeys::shiftModifier }, ctrl { juce::ModifierKeys::commandModifier },
    alt { juce::ModifierKeys::altModifier };
juce::ModifierKeys operator+ (juce::ModifierKeys a, juce::ModifierKeys b) { return a.withFlags (b.getRawFlags()); }

TEST_F (NoteArea, BarsFollowTheNotesInView)
{
    addNote (0, Q, 60);
    addNote (Q, Q, 62).detune = 50;
    addNote (20 * Q, Q, 60);
    track().getGroupReference (1)->pitchOffset = 2;
    roll.handleMessage ({}, BlickBasedEditorModel::EventTrackSwitched());

    struct Case
    {
        const char* what;
        int area, index;
        juce::Rectangle<int> bounds; // empty: hidden
    };
    const std::vector<Case> inView {
        { "a quarter on C4", 0, 0, { 0, 195, 100, 10 } },
        { "half a semitone up from D4", 0, 1, { 100, 170, 100, 10 } },
        { "a note out of view", 0, 2, {} },
        { "the verse's note, its placement 2 quarters on and 2 semitones up", 1, 0, { 200, 175, 100, 10 } },
    };
    for (const auto& c : inView)
    {
        SCOPED_TRACE (c.what);
        const auto& shown = bar (c.index, c.area);
        EXPECT_EQ (shown.isVisible(), ! c.bounds.isEmpty());
        EXPECT_TRUE (c.bounds.isEmpty() || shown.getBounds() == c.bounds) << shown.getBounds().toString();
    }

    system.setTimeLeft (19.0 * Q);
    EXPECT_FALSE (bar (0).isVisible()) << "scrolled out of view";
    ASSERT_TRUE (bar (2).isVisible());
    EXPECT_EQ (bar (2).getBounds(), juce::Rectangle<int> (100, 195, 100, 10));
    system.setTimeLeft (0.0);

    // Bar i shows note i through additions, removals and moves; overlapping notes are dimmed.
    group().addNote (project_test::makeNote (Q / 2, Q), -1, true);
    ASSERT_EQ (mainArea().getNumNoteBars(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (bar (i).getNote(), group().getNote (i));
    EXPECT_TRUE (bar (0).isOverlapped() && bar (1).isOverlapped() && bar (2).isOverlapped());
    EXPECT_TRUE (bar (1).isVisible());
    EXPECT_EQ (bar (1).getBounds().getX(), 50);

    undo().undo();
    ASSERT_EQ (mainArea().getNumNoteBars(), 3);
    EXPECT_EQ (bar (1).getNote(), group().getNote (1));
    EXPECT_FALSE (bar (0).isOverlapped() || bar (1).isOverlapped());

    // Inside a group the other placements' notes are dimmed, and only the edited area is enabled.
    editor.switchToGroup (1, false);
    roll.groupSwitched (1);
    EXPECT_TRUE (bar (0).isOverlapped());
    EXPECT_FALSE (mainArea().isEnabled());
    EXPECT_TRUE (roll.getNoteArea (1)->isEnabled());
    EXPECT_FALSE (bar (0, 1).isOverlapped());
}

// Counts the pixels of the rectangle within the tolerance of the colour on every channel.
int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 8)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            const auto near = std::abs (c.getRed() - colour.getRed()) <= tolerance && std::abs (c.getGreen() - colour.getGreen()) <= tolerance
                           && std::abs (c.getBlue() - colour.getBlue()) <= tolerance;
            count += near ? 1 : 0;
        }
    return count;
}

TEST_F (NoteArea, TextsAndCurvesGiveWayAsTheViewZoomsOut)
{
    auto& sung = addNote (0, 3 * Q, 60);
    sung.lyrics = "la";
    sung.phonemes = "l a";
    sung.attributes.exprGroup = "soft";
    addNote (4 * Q, 2 * Q, 66).phonemes = "m i";
    addNote (5 * Q, 3 * Q / 2, 50); // overlaps the note on 66
    for (int i : { 1, 2 })
        track().getGroupReference (i)->getTarget()->getNote (0)->pitch = 40;
    roll.handleMessage ({}, BlickBasedEditorModel::EventTrackSwitched());

    const auto accent = roll.findColour (0x0FF09005), lyrics = roll.findColour (0x0FF09003), barColour = roll.findColour (0x0FF09001);
    const auto background = juce::Colour (0xff2e2e2eu);

    struct Case
    {
        double zoom; // px per quarter note
        bool phonemes, names, curve;
    };
    for (const auto& c : { Case { 14.0, false, false, false }, Case { 30.0, true, false, true }, Case { 100.0, true, true, true } })
    {
        SCOPED_TRACE (c.zoom);
        system.setTimeScale (c.zoom / (double) Q);
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! mainArea().isRefreshPending(); }));
        const auto image = toolkit_test::paint (roll);
        // Canvas pixels of the first 1.5 quarters of a note starting at `quarter` in row y.
        const auto row = [&] (double quarter, int y) { return juce::Rectangle<int> (51 + (int) (quarter * c.zoom), y, (int) (1.5 * c.zoom), 10); };
        EXPECT_EQ (countNear (image, row (0, 185), accent) > 0, c.phonemes) << "above the bar";
        EXPECT_EQ (countNear (image, row (0, 205), accent) > 0, c.names) << "below the bar";
        EXPECT_GT (countNear (image, row (0, 195), lyrics), 0) << "lyrics at every zoom";
        // The overlapping note's phonemes show at half strength: never at the full colour.
        EXPECT_EQ (countNear (image, row (4, 125), accent), 0);
        EXPECT_EQ (countNear (image, row (4, 125), background.interpolatedWith (accent, 0.5f)) > 0, c.phonemes);
        // The default pitch line runs through the middle of the bar, right of its lyric.
        const auto middle = juce::Rectangle<int> (51 + (int) (1.5 * c.zoom), 198, 10, 4);
        EXPECT_EQ (countNear (image, middle, barColour, 4) < middle.getWidth() * middle.getHeight(), c.curve);
        if (c.zoom == 100.0)
            toolkit_test::saveScreenshot (image, "piano-roll-notes");
    }
}

// The rendered pitch is drawn over the notes for a standard voice; an AI voice's is not.
TEST_F (NoteArea, RenderedPitchShowsForStandardVoicesOnly)
{
    addNote (0, 2 * Q, 60);
    LRS::Scheduler scheduler (0); // nothing renders: the test writes the output itself
    LRS::ProjectManager renders (&scheduler, project(), { 0, 4410, 44100, 2 });
    auto* groupRender = renders.getGroupManager (0, 0);
    ASSERT_NE (groupRender, nullptr);

    // 0.1 s of sound singing A4 (440 Hz): at 120 bpm and 100 px per quarter, x 0 to 20 at y 110.
    auto output = groupRender->getOutputBuffer();
    ASSERT_GE (output->getNumBlocks(), 2);
    const auto sung = []
    {
        LRS::OutputBuffer::Block block;
        block.audio.setSize (2, 4410);
        block.audio.clear();
        for (int k = 0; k < 4410; ++k)
            block.audio.setSample (0, k, k % 2 == 0 ? 0.5f : -0.5f);
        for (int i = 0; i < 20; ++i)
            block.pitchPoints.add ({ i * 0.005, 440.0f });
        return block;
    };
    auto session = output->createWriteSession (0);
    LRS::OutputBuffer::Block unused, first = sung(), last = sung();
    juce::OwnedArray<LRS::OutputBuffer::Block> trailing;
    ASSERT_TRUE (session->beginBlocking (unused, first));
    ASSERT_TRUE (session->endBlocking (last, trailing));

    PianoRollNoteArea area (&reference(), nullptr, &editor, groupRender);
    area.setBounds (0, 0, 749, 400);
    area.handleCoordinateUpdate (CoordinateSystem::EventUpdate (system, false));
    // Painted over black, nothing else lies there.
    const auto line = juce::Rectangle<int> (2, 105, 16, 10);
    const auto lineShown = [&] { return countNear (toolkit_test::paint (area), line, juce::Colours::black, 4) < line.getWidth() * line.getHeight(); };
    ASSERT_TRUE (ql::testing::runMessageLoopUntil (lineShown)) << "the line shows once the cache has read the block";
    toolkit_test::saveScreenshot (toolkit_test::paint (area), "piano-roll-rendered-pitch");

    struct Case
    {
        const char* what;
        const char* backend;
        bool shown;
        bool expected;
    };
    for (const auto& c : { Case { "AI voice", "QLR2AI", true, false }, Case { "switched off", "", false, false }, Case { "standard voice", "", true, true } })
    {
        SCOPED_TRACE (c.what);
        reference().database.backendType = c.backend;
        editor.getPianoRollModel().showRenderedPitchCurve = c.shown;
        EXPECT_EQ (lineShown(), c.expected);
    }
}

// One drag of a selected note, then one undo step brings it back.
TEST_F (NoteArea, DragsMoveResizeAndDetuneTheSelection)
{
    addNote (Q, Q, 60);
    click (bar (0));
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
        dragBar (bar (0), c.at, c.by, c.mods);
        EXPECT_EQ (note (0).onset, c.onset);
        EXPECT_EQ (note (0).duration, c.duration);
        EXPECT_EQ (note (0).pitch, c.pitch);
        EXPECT_EQ (note (0).detune, c.detune);
        EXPECT_EQ (group().getOpenEditCount(), 0) << "the release closed the edit";
        EXPECT_EQ (bar (0).getBounds().getX(), (int) std::lround ((double) note (0).onset * 100.0 / (double) Q)) << "the bar followed";

        undo().undo();
        EXPECT_EQ (note (0).onset, Q);
        EXPECT_EQ (note (0).duration, Q);
        EXPECT_EQ (note (0).pitch, 60);
        EXPECT_EQ (note (0).detune, 0);
        EXPECT_FALSE (undo().canUndo()) << "one undo step per drag";
    }
}

// In the main group another group's notes stand for the group: a drag moves the placement, its
// grabbed note landing on the grid.
TEST_F (NoteArea, DraggingAnotherGroupsNoteMovesThePlacement)
{
    auto& verse = *track().getGroupReference (1); // quarters 2 to 3, its note on C4
    click (bar (0, 1));
    ASSERT_TRUE (editor.getSelection().isGroupSelected (&verse));
    ASSERT_TRUE (bar (0, 1).isSelected());

    dragBar (bar (0, 1), { 50, 5 }, { 37, -10 }, {});
    EXPECT_EQ (verse.blickOffset, 2 * Q + Q / 4);
    EXPECT_EQ (verse.pitchOffset, 1);
    EXPECT_EQ (bar (0, 1).getBounds(), juce::Rectangle<int> (225, 185, 100, 10)) << "its bars followed";

    undo().undo();
    EXPECT_EQ (verse.blickOffset, 2 * Q);
    EXPECT_EQ (verse.pitchOffset, 0);
    EXPECT_FALSE (undo().canUndo()) << "one undo step";
}

TEST_F (NoteArea, PressesSelectNotesAndGroups)
{
    for (int i = 0; i < 3; ++i)
        addNote (i * Q, Q, 60);
    roll.handleMessage ({}, BlickBasedEditorModel::EventTrackSwitched());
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
        editor.switchToGroup (c.group, false);
        roll.groupSwitched (c.group);
        editor.getSelection().clearAll (true);
        editor.getSelection().selectNote (group().getNote (0));
        auto& pressed = bar (c.noteIndex, c.area);
        const auto mods = c.mods.withFlags (juce::ModifierKeys::leftButtonModifier);
        pressed.mouseDown (toolkit_test::mouseEvent (pressed, { 50.0f, 5.0f }, mods));
        if (c.release)
            pressed.mouseUp (toolkit_test::mouseEvent (pressed, { 50.0f, 5.0f }, mods));
        EXPECT_EQ (selectedNoteIndices(), c.expected);
        EXPECT_EQ (editor.getSelection().isGroupSelected (verse), c.verseSelected);
        EXPECT_EQ (roll.getNoteArea (1)->isReferenceSelected(), c.verseSelected);
    }

    // A double click on another group's note enters that group.
    editor.switchToGroup (0, false);
    roll.groupSwitched (0);
    bar (0, 1).mouseDoubleClick (toolkit_test::mouseEvent (bar (0, 1), { 50.0f, 5.0f }, leftButton, { 50.0f, 5.0f }, 2));
    EXPECT_EQ (editor.getCurrentGroupIndex(), 1);
}

TEST_F (NoteArea, EmptySpaceCreatesNotesWithTheUsersDefaults)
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
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        editor.getPianoRollModel().modeFreehand = c.freehand;
        settings().setDefaultLyrics (c.lyric);
        settings().setDefaultPitchMode (c.pitchMode);
        dragCanvas ({ 51 + 137, 190 }, c.by, c.clicks); // 1.37 quarters, row 61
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

        undo().undo();
        EXPECT_EQ (group().getNumNotes(), 0) << "one undo step";
        EXPECT_FALSE (undo().canUndo());
    }

    // Inside a placed group the note lands in that group, relative to its start.
    editor.getPianoRollModel().modeFreehand = false;
    editor.switchToGroup (1, false);
    roll.groupSwitched (1);
    dragCanvas ({ 51 + 250, 190 }, {}, 2);
    auto& verse = *track().getGroupReference (1)->getTarget();
    ASSERT_EQ (verse.getNumNotes(), 2);
    EXPECT_EQ (verse.getNote (1)->onset, Q / 2);
    EXPECT_EQ (group().getNumNotes(), 0);
}

// A freehand press that draws nothing leaves a request behind; the next press must forget it, or
// a rubber band in direct pitch editing would never start.
TEST_F (NoteArea, EveryPressForgetsTheLastPressOutcome)
{
    auto& display = editor.getPianoRollModel();
    display.modeFreehand = true;
    dragCanvas ({ 51 + 137, 190 }, {});
    EXPECT_TRUE (roll.getPressOutcome().startDrawing);

    display.modeFreehand = false;
    display.modeDirectPitchEditing = true;
    roll.handleMessage ({}, PianoRollModel::EventChanged (false, true));
    const juce::Point<float> from { 51 + 150, 195 }, to { 51 + 250, 215 };
    roll.mouseDown (toolkit_test::mouseEvent (roll, from, leftButton));
    roll.mouseDrag (toolkit_test::mouseEvent (roll, to, leftButton, from, 1, true));
    EXPECT_TRUE (roll.isSelecting()) << "the band started";
    roll.mouseUp (toolkit_test::mouseEvent (roll, to, leftButton, from, 1, true));
    EXPECT_FALSE (roll.isSelecting());
}

TEST_F (NoteArea, HintsNameWhatAPressWouldDo)
{
    addNote (0, Q, 60).phonemes = "l a";
    addNote (Q, Q, 60);
    roll.handleMessage ({}, BlickBasedEditorModel::EventTrackSwitched());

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
        editor.switchToGroup (c.group, false);
        roll.groupSwitched (c.group);
        editor.getSelection().clearAll (true);
        auto& hovered = bar (c.area == 0 ? 1 : 0, c.area);
        if (c.selectNote)
            editor.getSelection().selectNote (hovered.getNote());
        if (c.selectVerse)
            editor.getSelection().selectGroup (track().getGroupReference (1));
        if (c.edge)
            hovered.mouseMove (toolkit_test::mouseEvent (hovered, { 99.0f, 5.0f }));
        else
            hovered.mouseEnter (toolkit_test::mouseEvent (hovered, { 50.0f, 5.0f }));
        EXPECT_EQ (lastStatusText(), c.hint);
        if (c.edge)
        {
            // Off the edge again, which posts the bar's own hint.
            hovered.mouseMove (toolkit_test::mouseEvent (hovered, { 50.0f, 5.0f }));
            lastStatusText();
        }
    }

    // Over the phonemes above a note, on empty space of the canvas, with nothing selected.
    editor.switchToGroup (0, false);
    roll.groupSwitched (0);
    editor.getSelection().clearAll (true);
    roll.mouseMove (toolkit_test::mouseEvent (roll, { 51 + 20, 190 }));
    EXPECT_EQ (lastStatusText(), "Double click to edit the phonemes.");
    roll.mouseMove (toolkit_test::mouseEvent (roll, { 51 + 120, 190 }));
    EXPECT_TRUE (lastStatusText().startsWith ("Scroll: ")) << "back to the canvas hint where no phonemes are";
}

TEST_F (NoteArea, TabStepsThroughTheNotesAndKeepsThemInView)
{
    addNote (0, Q, 60);
    addNote (Q, Q, 60);
    addNote (20 * Q, Q, 90);
    roll.handleMessage ({}, BlickBasedEditorModel::EventTrackSwitched());
    editor.getSelection().selectNote (group().getNote (0));

    struct Case
    {
        juce::ModifierKeys mods;
        int selected;
    };
    for (const auto& c : { Case { {}, 1 }, Case { {}, 2 }, Case { ctrl, 1 }, Case { ctrl, 0 }, Case { ctrl, 0 } })
    {
        EXPECT_TRUE (mainArea().keyPressed (juce::KeyPress (juce::KeyPress::tabKey, c.mods, 0)));
        EXPECT_EQ (selectedNoteIndices(), std::vector<int> { c.selected });
        if (c.selected == 2)
        {
            EXPECT_GE (system.getTimeViewRange().second, 21.0 * Q) << "its end came into view";
            EXPECT_GE (system.getValueViewRange().second, 91.0);
        }
    }
    EXPECT_FALSE (mainArea().keyPressed (juce::KeyPress ('a')));

    // With groups selected instead, the main area steps through the placements.
    editor.getSelection().clearAll (true);
    editor.getSelection().selectGroup (track().getGroupReference (1));
    EXPECT_TRUE (mainArea().keyPressed (juce::KeyPress (juce::KeyPress::tabKey)));
    EXPECT_TRUE (editor.getSelection().isGroupSelected (track().getGroupReference (2)));
    EXPECT_FALSE (roll.getNoteArea (1)->keyPressed (juce::KeyPress (juce::KeyPress::tabKey))) << "only the main area does";
}
} // namespace
