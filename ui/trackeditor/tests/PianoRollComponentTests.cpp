/*
 * Tests the piano roll canvas from its layout to its pixels and pointer handling. The first group
 * of tests checks child bounds, scroll bars, track events, hints and drops, mostly by calling the
 * roll's handlers directly and reading the shared coordinate system, the track or the selection.
 * The Canvas fixture then fixes the scale so that a pitch and a time map to known pixels, which
 * lets tests compare painted colours. Tests that draw bands or open menus put the roll on the
 * desktop, move the real pointer and run the message loop, because those results arrive later than
 * the calls that cause them.
 */
#include "editing/NoteGroupReferenceSelectable.h"
#include "model/NoteGroup.h"
#include "render/runtimes/DatabaseManager.h"
#include "render/runtimes/tests/VoiceFolderTestSupport.h"
#include "tools/testing/MessageLoop.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"
#include "ui/trackeditor/tests/PianoRollTestSupport.h"

using namespace trackeditor_test;

namespace
{
TEST_F (PianoRoll, LaysOutKeyStripNoteAreasScrollBarsAndTags)
{
    ASSERT_EQ (roll.getNumNoteAreas(), 3) << "the main group and one per placement";
    EXPECT_EQ (roll.getKeyboard().getBounds(), juce::Rectangle<int> (0, 0, 51, 400));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (roll.getNoteArea (i)->getBounds(), juce::Rectangle<int> (51, 0, 749, 400));
    EXPECT_EQ (roll.getNoteArea (1)->getReference(), track().getGroupReference (1));
    // Each bar gives way to the other's 10 px thickness and takes back the 2 px overlap: 749 - 10
    // + 2 = 741 px wide here, and 400 - 10 + 2 = 392 px high for the vertical bar.
    EXPECT_EQ (roll.getHorizontalScrollBar().getBounds(), juce::Rectangle<int> (51, 390, 741, 10)) << "2 px overlap at the corner";
    EXPECT_EQ (roll.getVerticalScrollBar().getBounds(), juce::Rectangle<int> (790, 0, 10, 392));
    EXPECT_EQ (system.getWidth(), 749.0);
    EXPECT_EQ (system.getHeight(), 400.0);
    // The chorus starts at quarter 6 and a quarter is 100 px wide, which gives the 600 after the
    // 51 px key strip.
    EXPECT_EQ (roll.getGroupTag (2)->getBounds().getPosition(), juce::Point<int> (51 + 600 + 6, 368)) << "6 px right of its group's start";
    EXPECT_EQ (roll.getGroupTag (2)->getWidth(), roll.getGroupTag (2)->getPreferredWidth());

    // Tags stay behind the key strip, which stays on top of the note areas.
    const auto z = [this] (juce::Component* c) { return roll.getIndexOfChildComponent (c); };
    EXPECT_LT (z (roll.getNoteArea (0)), z (roll.getGroupTag (0)));
    EXPECT_LT (z (roll.getGroupTag (2)), z (&roll.getKeyboard()));
    toolkit_test::saveScreenshot (toolkit_test::paint (roll), "piano-roll-canvas");

    // Narrower than the key strip: the widths stop at 0 where 40 - 51 would give -11.
    roll.setSize (40, 400);
    EXPECT_EQ (roll.getNoteArea (0)->getWidth(), 0);
    EXPECT_EQ (roll.getHorizontalScrollBar().getWidth(), 0);
    EXPECT_EQ (system.getWidth(), 0.0);
}

TEST_F (PianoRoll, ScrollBarsFollowAndMoveTheSharedView)
{
    auto& bar = roll.getHorizontalScrollBar();
    EXPECT_DOUBLE_EQ (bar.getCurrentRangeStart(), 0.0);
    // 749 px at 100 px per quarter.
    EXPECT_DOUBLE_EQ (bar.getCurrentRangeSize(), 7.49) << "the visible span in quarter notes";
    EXPECT_DOUBLE_EQ (bar.getMaximumRangeLimit(), 100.0);

    // The user drags the thumb 100 px to the right: the track is 741 px for 100 quarters.
    const auto thumbY = 5.0f;
    // The thumb covers about 7.49 of 100 quarters, some 55 of the 741 px, so a press at x 20 lands
    // on it. The last position passed to mouseEvent is where the button went down, and it stays
    // the same during the drag.
    bar.mouseDown (toolkit_test::mouseEvent (bar, { 20.0f, thumbY }, leftButton, { 20.0f, thumbY }));
    bar.mouseDrag (toolkit_test::mouseEvent (bar, { 120.0f, thumbY }, leftButton, { 20.0f, thumbY }, 1, true));
    bar.mouseUp (toolkit_test::mouseEvent (bar, { 120.0f, thumbY }, leftButton, { 20.0f, thumbY }, 1, true));
    // The scroll bar tells its listeners asynchronously, so the shared view moves only once
    // messages are handled.
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return system.getTimeViewRange().first > 0.0; }));
    EXPECT_NEAR (system.getTimeViewRange().first / (double) Q, bar.getCurrentRangeStart(), 1e-9);
    // 100 of 741 px is roughly 13.5 quarters; the bound is loose, as the exact figure depends on
    // how the bar lays out its thumb.
    EXPECT_GT (bar.getCurrentRangeStart(), 10.0);

    auto& vertical = roll.getVerticalScrollBar();
    struct Case
    {
        double start, size, centre;
    };
    // The bar grows downwards while pitch grows upwards, so its range holds negated pitches. A
    // range from -80 with size 20 has its centre at -70, which is pitch 70. The empty range shows
    // that the centre is used and not the start alone.
    for (const auto& c : std::vector<Case> { { -80.0, 20.0, 70.0 }, { -70.0, 0.0, 70.0 } })
    {
        SCOPED_TRACE (c.start);
        vertical.setCurrentRange (c.start, c.size, juce::sendNotificationSync);
        EXPECT_DOUBLE_EQ (system.getValueCenter(), c.centre) << "the negated centre of the bar's range";
    }
    roll.handleMessage ({}, CoordinateSystem::EventUpdate (system, false));
    EXPECT_DOUBLE_EQ (vertical.getCurrentRangeStart(), -system.getValueViewRange().second) << "the top of the bar is the highest pitch";
}

// Stray events (indices past the placements) leave the areas as they are; the window's tests
// follow the placements as the user adds, moves and removes them.
TEST_F (PianoRoll, TrackEventsKeepAreasAndTagsBesideThePlacements)
{
    // Held by pointer to show that a move keeps the same area object instead of building a new
    // one.
    auto* chorus = roll.getNoteArea (2);
    roll.handleTrackEvent ({}, Track::EventGroupReferenceIndexChange (2, 10), false);
    EXPECT_EQ (roll.getNoteArea (2), chorus) << "a move beyond the end goes to the last place";
    roll.handleTrackEvent ({}, Track::EventGroupReferenceIndexChange (2, 1), false);
    EXPECT_EQ (roll.getNoteArea (1), chorus);
    EXPECT_EQ (roll.getGroupTag (1)->getReference(), chorus->getReference()) << "the tag moves with its area";
    // Only events were sent, the track itself kept its order, so the areas are moved back to match
    // it before the next event.
    roll.handleTrackEvent ({}, Track::EventGroupReferenceIndexChange (1, 2), false);

    // The index has no placement behind it, so there is nothing to build an area for.
    roll.handleTrackEvent ({}, Track::EventAddRemoveGroupReference (9, true, nullptr), false);
    EXPECT_EQ (roll.getNumNoteAreas(), 3) << "no area at that index";
}

TEST_F (PianoRoll, CanvasHintNamesTheNavigationKeysAndTheTool)
{
    struct Case
    {
        bool pitch, freehand, selected;
        int group;
        const char* hint;
    };
    // The navigation part is common to all cases. The pitch and freehand flags choose the tool's
    // sentence, being inside a group adds the way out, and a selected group leaves the navigation
    // part alone.
    const std::vector<Case> cases {
        { false, false, false, 0, "Scroll: Shift + Mouse Wheel/Mouse Wheel; Zoom: Ctrl + Mouse Wheel; Double click to create a note; Drag to select." },
        { false, true, false, 1, "Scroll: Shift + Mouse Wheel/Mouse Wheel; Zoom: Ctrl + Mouse Wheel; Drag to create a note. Press ESC to exit the current group." },
        { true, false, false, 0, "Scroll: Shift + Mouse Wheel/Mouse Wheel; Zoom: Ctrl + Mouse Wheel; Double click to create control points; Drag to select." },
        { true, true, false, 0, "Scroll: Shift + Mouse Wheel/Mouse Wheel; Zoom: Ctrl + Mouse Wheel; Drag to create control points." },
        { false, false, true, 0, "Scroll: Shift + Mouse Wheel/Mouse Wheel; Zoom: Ctrl + Mouse Wheel." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hint);
        editor.getPianoRollModel().modeDirectPitchEditing = c.pitch;
        editor.getPianoRollModel().modeFreehand = c.freehand;
        editor.switchToGroup (c.group, false);
        // Cleared in each pass, since the editor is shared by the cases and a group selected
        // earlier would shorten the hint. The selection for this case is made afterwards, or it
        // would be lost here.
        editor.getSelection().clearAll (true);
        if (c.selected)
            editor.getSelection().selectGroup (track().getGroupReference (1));
        EXPECT_EQ (roll.getCanvasHint(), c.hint);
    }
}

TEST_F (PianoRoll, DroppedLibraryGroupsArePlacedAtTheSnappedTimeNeverBeforeZero)
{
    auto& bridge = project_test::addLibraryGroup (project(), "bridge", Q);
    // Owns the foreign group, so it has to live until the last case has run.
    auto elsewhere = Project::createEmpty(); // another window's project
    auto& foreign = project_test::addLibraryGroup (*elsewhere, "foreign", Q);
    struct Case
    {
        const char* what;
        const char* type;
        NoteGroup* group;
        int x;
        bool interested;
        int64_t offset; // -1: nothing placed
    };
    // An x of 51 + 260 is quarter 2.6, or 10.4 sixteenths, which snaps to 10 sixteenths: 2.5
    // quarters, written 5 * Q / 2. An x of 10 lies 41 px left of time 0 and is raised to 0. Being
    // interested in a drag is decided by its type, so a null or foreign group is accepted there
    // and turned down on dropping.
    const std::vector<Case> cases {
        { "snapped to the sixteenth", "NoteGroup", &bridge, 51 + 260, true, 5 * Q / 2 },
        { "over the key strip: the left edge", "NoteGroup", &bridge, 10, true, 0 },
        { "no group", "NoteGroup", nullptr, 51 + 300, true, -1 },
        { "a group of another project", "NoteGroup", &foreign, 51 + 300, true, -1 },
        { "another kind of drag", "Track", &bridge, 51 + 300, false, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = track().getNumGroupReferences();
        const auto details = drop (c.type, c.group, c.x);
        EXPECT_EQ (roll.isInterestedInDragSource (details), c.interested);
        roll.itemDropped (details);
        if (c.offset < 0)
        {
            EXPECT_EQ (track().getNumGroupReferences(), before);
            continue;
        }
        ASSERT_EQ (track().getNumGroupReferences(), before + 1);
        NoteGroupReference* placed = nullptr;
        // Index 0 is the main group and is not part of the count, so the placements run from 1 up
        // to and including the count. The new one is found by its target, with no assumption about
        // its place in the order.
        for (int i = 1; i <= track().getNumGroupReferences(); ++i)
            if (track().getGroupReference (i)->getTarget() == &bridge)
                placed = track().getGroupReference (i);
        ASSERT_NE (placed, nullptr);
        EXPECT_EQ (placed->blickOffset, c.offset);
        // Also puts the track back for the next case, which may place the same group.
        undo().undo();
        EXPECT_EQ (track().getNumGroupReferences(), before) << "one drop, one undo step";
    }

    editor.switchToGroup (1, false);
    EXPECT_FALSE (roll.isInterestedInDragSource (drop ("NoteGroup", &bridge, 300))) << "no group inside a group";
}
} // namespace

namespace
{
// The canvas at 10 px per semitone centred on C4 (60): C4's row spans y 195 to 205, C#4's
// 185 to 195; quarter q starts at x 51 + 100 q.
struct Canvas : PianoRoll
{
    void SetUp() override
    {
        PianoRoll::SetUp();
        system.setValueScale (10.0);
        system.setValueCenter (60.0);
        system.setSnapping (4);
        // The scale and centre were set on the coordinate system directly, so the roll is handed
        // the update that goes with them.
        roll.handleMessage ({}, CoordinateSystem::EventUpdate (system, false));
    }
    // Paints the whole roll anew on each call, so a change to a model or setting shows without
    // asking for a repaint.
    juce::Colour at (int x, int y) { return juce::Colour (toolkit_test::pixelAt (toolkit_test::paint (roll), x, y)); }
    static juce::Colour over (juce::Colour base, juce::uint32 layer) { return base.overlaidWith (juce::Colour (layer)); }

    const juce::Colour white { 0xff2e2e2eu }, black { 0xff262626u };
};

// Blending rounds each channel, so a difference of 1 is allowed. Alpha is not compared.
void expectNear (juce::Colour actual, juce::Colour expected)
{
    for (auto [a, e] : { std::pair (actual.getRed(), expected.getRed()), std::pair (actual.getGreen(), expected.getGreen()),
                         std::pair (actual.getBlue(), expected.getBlue()) })
        EXPECT_NEAR (a, e, 1) << actual.toDisplayString (true) << " for " << expected.toDisplayString (true);
}

TEST_F (Canvas, RowsGridAndBeatsFollowTheMeter)
{
    struct Case
    {
        const char* what;
        int numerator, denominator, x, y;
        juce::uint32 over; // layer over the row's colour; 0: the row itself
        bool blackRow;
    };
    // Sample points are chosen by time: x 51 + 50 is half a quarter. The same pixel carries the
    // faint line in 4/4 and the strong one in 6/8, where an eighth is the beat. An x of 51 + 110
    // lies between grid lines and shows the bare row.
    const std::vector<Case> cases {
        { "a white-key row", 4, 4, 51 + 110, 200, 0, false },
        { "a black-key row", 4, 4, 51 + 110, 190, 0, true },
        { "a beat", 4, 4, 51 + 100, 200, 0xa0000000, false },
        { "an eighth that is no beat in 4/4", 4, 4, 51 + 50, 200, 0x50000000, false },
        { "an eighth that is a beat in 6/8", 6, 8, 51 + 50, 200, 0xa0000000, false },
        { "a sixteenth", 6, 8, 51 + 25, 190, 0x50000000, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        project().getTimeAxis().resetTimeSignature (c.numerator, c.denominator, false);
        const auto row = c.blackRow ? black : white;
        expectNear (at (c.x, c.y), c.over != 0 ? over (row, c.over) : row);
    }
    EXPECT_EQ (at (51 + 110, 204).getRed(), 0x1e) << "the line above the lower edge of C's row";
}

TEST_F (Canvas, ShadesOutsideTheEditedGroupAndOutlinesOtherTracks)
{
    // The track is filled before it is moved into the project; afterwards this pointer is empty.
    auto other = std::make_unique<Track>();
    other->dispColor = (int32_t) 0xffff0000;
    other->mainGroup.addNote (project_test::makeNote (0, Q), -1, false);
    other->mainGroup.getNote (0)->pitch = 64;
    project().addTrack (std::move (other), -1, false);

    // Row 57 (y 230) is a white-key row without notes.
    expectNear (at (51 + 110, 230), white);
    editor.switchToGroup (1, false); // "verse", quarters 2 to 3
    const auto shaded = over (white, 0x661b1b1b);
    // The verse covers x 251 to 351, so of the three samples only the one at 51 + 210 lies inside
    // and keeps the plain row colour.
    expectNear (at (51 + 110, 230), shaded);
    expectNear (at (51 + 210, 230), white);
    expectNear (at (51 + 310, 230), shaded);

    // E4 (64) lies at y 160: a bar two pixels thick centred there, at 30 % of the track's colour.
    const auto bar = over (shaded, 0x4cff0000);
    expectNear (at (51 + 10, 160), bar);
    expectNear (at (51 + 10, 159), bar);
    expectNear (at (51 + 10, 162), shaded);
    toolkit_test::saveScreenshot (toolkit_test::paint (roll), "piano-roll-canvas-group-and-outline");

    editor.getPianoRollModel().showMelodyOutline = false;
    expectNear (at (51 + 10, 160), shaded);
}

TEST_F (Canvas, ARepaintedStripOutlinesTheOtherTracksNotesThatReachIntoIt)
{
    // E4 (y 160) from quarter 0 to 3 (x 51 to 351) and from quarter 4 to 5 on another track.
    auto other = std::make_unique<Track>();
    other->dispColor = (int32_t) 0xffff0000;
    // 0 * Q gives the first pair the same element types as the second, which the braced list needs
    // to deduce one type.
    for (auto [onset, length] : { std::pair (0 * Q, 3 * Q), std::pair (4 * Q, Q) })
    {
        auto note = project_test::makeNote (onset, length);
        note->pitch = 64;
        other->mainGroup.addNote (std::move (note), -1, false);
    }
    project().addTrack (std::move (other), -1, false);

    struct Case
    {
        const char* what;
        int x; // a strip 10 px wide from here, as a playhead step repaints it
        bool bar;
    };
    // Notes cover x 51 to 351 and 451 to 551. The strip at 300 holds no onset, so a search for
    // notes that start inside the repainted region would miss its bar; what counts is whether a
    // note reaches into it.
    const std::vector<Case> cases {
        { "a strip at the onset", 51, true },
        { "a strip inside a note that began left of it", 300, true },
        { "a strip between the notes", 360, false },
        { "a strip inside the later note", 460, true },
        { "a strip past every note", 560, false },
    };
    const auto bar = over (white, 0x4cff0000);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Paints just this region, with it as the clip. Pixel (3, 10) of the strip is y 160 of the
        // roll, the middle of the bar.
        const auto strip = roll.createComponentSnapshot ({ c.x, 150, 10, 20 }, false);
        expectNear (juce::Colour (strip.getPixelAt (3, 10).getARGB()), c.bar ? bar : white);
    }
}

TEST_F (Canvas, VoicePictureFollowsTheTransparencySetting)
{
    voice_folder_test::VoiceFolder voices;
    const auto folder = voices.addVersion ("aria", "aria.qlv", "Aria", "1").getParentDirectory();
    juce::Image picture (juce::Image::ARGB, 100, 50, true);
    picture.clear (picture.getBounds(), juce::Colours::lime);
    juce::FileOutputStream out (folder.getChildFile ("background.png"));
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, out));
    // The stream stays open until the test ends, so the picture is flushed to disk before the
    // folder is handed to the manager.
    out.flush();
    DatabaseManager::getInstance()->setDatabasesFolder (voices.getFolder());
    settings().setDisplayBackgroundImage (true);

    // A picture lower than the canvas is lifted by 50 px and kept 50 px from the right edge:
    // x 650 to 750, y 300 to 350.
    struct Case
    {
        const char* voice;
        double transparency;
        float opacity; // 0: no picture
    };
    // Opacity is 1 minus transparency, so 0.25 gives 0.75. "Ghost" is not among the voices in the
    // folder and brings no picture even at transparency 0.
    for (const auto& c : { Case { "Aria", 0.0, 1.0f }, Case { "Aria", 0.25, 0.75f }, Case { "Aria", 1.0, 0.0f }, Case { "Ghost", 0.0, 0.0f } })
    {
        SCOPED_TRACE (juce::String (c.voice) + " " + juce::String (c.transparency));
        track().mainRef.database.name = c.voice;
        settings().setBackgroundTransparency (c.transparency);
        // Both samples lie on the same white-key row, one inside the picture and one 10 px left of
        // it.
        expectNear (at (690, 330), white.overlaidWith (juce::Colours::lime.withAlpha (c.opacity)));
        expectNear (at (640, 330), white);
    }
    track().mainRef.database.name = "Aria";
    settings().setBackgroundTransparency (0.5);
    toolkit_test::saveScreenshot (toolkit_test::paint (roll), "piano-roll-canvas-voice-picture");
    // The manager is a singleton, so the folder set above would otherwise stay in place for later
    // tests.
    DatabaseManager::getInstance()->setDatabasesFolder ({});
}

// The user draws rubber bands with the real pointer over the canvas on screen: the band follows
// the pointer, not the events, so it keeps up while the view auto-scrolls.
TEST_F (Canvas, RubberBandSelectsWholeRowsAndOtherGroupsAsWholes)
{
    toolkit_test::tolerateXErrors();
    for (int pitch = 59; pitch <= 63; ++pitch)
    {
        addNote (0, Q);
        // The note just added is taken to be the last one and gets its pitch afterwards. The five
        // notes share quarter 0 to 1, x 51 to 151, one on each row from 59 to 63.
        group().getNote (group().getNumNotes() - 1)->pitch = pitch;
    }
    track().getGroupReference (1)->getTarget()->getNote (0)->pitch = 61; // verse, quarters 2 to 3
    track().getGroupReference (2)->getTarget()->getNote (0)->pitch = 40; // chorus, quarters 6 to 7
    // The roll needs a window on screen for the real pointer to have a position relative to it.
    roll.addToDesktop (0);
    roll.setVisible (true);

    struct Case
    {
        const char* what;
        juce::Point<int> from, to;
        juce::ModifierKeys mods;
        int notes;
        bool verse, chorus;
        int outlineX;
    };
    // Row p is centred at y 200 - 10 (p - 60).
    const std::vector<Case> cases {
        { "middle of row 60 to middle of row 62", { 61, 200 }, { 141, 180 }, leftButton, 3, false, false, 61 },
        { "Shift keeps what was selected, adds row 59", { 61, 210 }, { 141, 210 }, leftButton.withFlags (juce::ModifierKeys::shiftModifier), 4, false, false, 61 },
        { "over the verse: the group, not its note", { 101, 200 }, { 301, 180 }, leftButton, 3, true, false, 101 },
        { "from over the key strip: the edge stays at time 0", { 20, 200 }, { 56, 180 }, leftButton, 3, false, false, 51 },
        { "upward over the chorus block, missing its note", { 651, 200 }, { 701, 140 }, leftButton, 0, false, false, 651 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto event = [&] (juce::Point<int> p, bool dragged) {
            juce::Desktop::setMousePosition (roll.localPointToGlobal (p));
            return toolkit_test::mouseEvent (roll, p.toFloat(), c.mods, c.from.toFloat(), 1, dragged);
        };
        roll.mouseDown (event (c.from, false));
        // This first drag starts the band, but the pointer's new position may not have arrived
        // yet. After the wait a second drag takes the band to where the pointer really is;
        // releasing without it could select by the old position.
        roll.mouseDrag (event (c.to, true));
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return roll.getMouseXYRelative() == c.to; }));
        roll.mouseDrag (event (c.to, true));
        EXPECT_TRUE (roll.isSelecting());
        EXPECT_TRUE (roll.getSelectionOutline().isVisible());
        EXPECT_EQ (roll.getSelectionOutline().getX(), c.outlineX);
        if (c.from == juce::Point<int> (61, 200))
            toolkit_test::saveScreenshot (toolkit_test::paint (roll), "piano-roll-rubber-band");
        roll.mouseUp (event (c.to, true));
        EXPECT_FALSE (roll.getSelectionOutline().isVisible());

        const auto& selection = editor.getSelection();
        EXPECT_EQ (selection.getNumSelectedNotes(), c.notes);
        EXPECT_EQ (selection.isGroupSelected (track().getGroupReference (1)), c.verse);
        EXPECT_EQ (selection.isGroupSelected (track().getGroupReference (2)), c.chorus);
    }
    roll.removeFromDesktop();
}

TEST_F (Canvas, DirectPitchEditingGivesThePointerToThePitchTool)
{
    toolkit_test::tolerateXErrors();
    // Without automatic anchors the double click is expected to leave exactly one point, which the
    // size check below relies on.
    settings().setParameterAutoCreateAnchors (false);
    editor.getPianoRollModel().modeDirectPitchEditing = true;
    // The mode is written straight into the model, so the roll is told of it before its pitch tool
    // is used.
    roll.handleMessage ({}, PianoRollModel::EventChanged (false, true));
    auto& tool = roll.getNoteArea (0)->getPitchTool();
    addNote (0, 4 * Q); // the shown pitch line: 60 under the note
    roll.getNoteArea (0)->requestRefresh(); // as the note's event, not routed here, would
    roll.addToDesktop (0);
    roll.setVisible (true);
    const auto event = [&] (juce::Point<int> p, juce::Point<int> down, int clicks = 1) {
        juce::Desktop::setMousePosition (roll.localPointToGlobal (p));
        return toolkit_test::mouseEvent (roll, p.toFloat(), leftButton, down.toFloat(), clicks, p != down);
    };

    // Quarter 2, in the middle of row 61: one row, so one semitone, above the note's pitch line at
    // 60.
    const juce::Point<int> onRow61 { 51 + 200, 190 };
    roll.mouseDoubleClick (event (onRow61, onRow61, 2));
    const auto& points = track().mainGroup.getParameter ({ ParameterType::pitchDelta, {} })->getPoints();
    ASSERT_EQ (points.size(), 1u) << "a deviation a semitone above the line, at quarter 2";

    // The tool places points where the cached line shows them (row 60 here, as no event refills
    // the cache): a band around that row from empty space selects the point, no notes.
    const juce::Point<int> from { 51 + 150, 195 }, to { 51 + 250, 205 };
    roll.mouseDown (event (from, from));
    roll.mouseDrag (event (to, from));
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return roll.getMouseXYRelative() == to; }));
    roll.mouseDrag (event (to, from));
    EXPECT_TRUE (roll.isSelecting());
    roll.mouseUp (event (to, from));
    // The band runs from quarter 1.5 to 2.5 and so encloses the point at quarter 2. It also
    // crosses the note on row 60, which has to stay unselected because the pitch tool has the
    // pointer.
    EXPECT_EQ (tool.getSelectedPoints(), (std::vector<int64_t> { 2 * Q }));
    EXPECT_EQ (editor.getSelection().getNumSelectedNotes(), 0);
    roll.removeFromDesktop();
}

TEST_F (Canvas, PressesWhileTheContextMenuIsOpenAreDropped)
{
    toolkit_test::tolerateXErrors();
    addNote (0, Q);
    roll.addToDesktop (0);
    roll.setVisible (true);
    const juce::Point<int> p { 51 + 50, 200 };
    juce::Desktop::setMousePosition (roll.localPointToGlobal (p));

    const auto windowsBefore = juce::Desktop::getInstance().getNumComponents();
    roll.mouseDown (toolkit_test::mouseEvent (roll, p.toFloat(), rightButton));
    // The menu opens later than the press that asks for it; a change in the number of desktop
    // windows shows that it is there.
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return juce::Desktop::getInstance().getNumComponents() != windowsBefore; }));
    EXPECT_TRUE (roll.isContextMenuOpen());

    // The selected note is a probe: the same left press clears it once the menu is closed, so its
    // survival here shows that the press was dropped.
    editor.getSelection().selectNote (group().getNote (0));
    roll.mouseDown (toolkit_test::mouseEvent (roll, p.toFloat(), leftButton));
    EXPECT_EQ (editor.getSelection().getNumSelectedNotes(), 1) << "the press did not clear the selection";

    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    // Dismissing the menu reports back through the message loop, and until then the roll would go
    // on dropping presses.
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! roll.isContextMenuOpen(); })) << "cancelling closes it too";
    roll.mouseDown (toolkit_test::mouseEvent (roll, p.toFloat(), leftButton));
    EXPECT_EQ (editor.getSelection().getNumSelectedNotes(), 0);

    editor.getPianoRollModel().modeFreehand = true;
    roll.mouseDown (toolkit_test::mouseEvent (roll, p.toFloat(), rightButton));
    EXPECT_FALSE (roll.isContextMenuOpen()) << "no menu with the freehand tool";
    roll.removeFromDesktop();
}
} // namespace
