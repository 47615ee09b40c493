/*
 * Tests the track lanes against a real project: which blocks they show, how clicks and drags
 * change the selection and the groups' places, what a drop accepts, and what gets painted.
 * Gestures go in through the lanes' peer. The project, view and selection answer with events that
 * the router passes to the lanes, and the tests then compare the project's references with the
 * blocks. One undo manager serves the whole fixture, so a test can undo a gesture as a single
 * step.
 */
#include "ui/arrangement/TrackArrangeArea.h"
#include "ui/arrangement/tests/ArrangementWindowFixture.h"
#include "ui/arrangement/tests/PeerMouse.h"
#include "tools/testing/MessageLoop.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"

using arrangement_test::makeNote;
using arrangement_test::quarter;

namespace
{
constexpr int laneHeight = 50;

// Three tracks, one per row. The first holds the verse at quarter 2 and the chorus at quarter 8,
// the second the verse at quarter 4 and six notes of its own, and the third is an audio track.
// Block and reference numbers start at 1 for placed groups; block 0 of a row shows the track's
// main group.
class TrackArrangeAreaTest : public toolkit_test::ThemedTest
{
protected:
    void SetUp() override
    {
        ThemedTest::SetUp();
        toolkit_test::tolerateXErrors();
        project->setUndoManager (&undo);
        verse = addGroup ("Verse", 0);
        chorus = addGroup ("Chorus", 4);
        tracks.push_back (project->getTrack (0));
        for (int i = 0; i < 2; ++i)
            tracks.push_back (project->getTrack (project->addTrack (std::make_unique<Track>(), -1, false)));
        // This flag makes the third track the audio track that refuses dragged and dropped groups.
        tracks[2]->mainRef.isInstrumental = true;
        place (*tracks[0], verse, 2 * quarter);
        place (*tracks[0], chorus, 8 * quarter);
        place (*tracks[1], verse, 4 * quarter);
        // Six notes end to end, from quarter 16 to 22 and one semitone apart. The repaint test
        // relies on these positions and pitches.
        for (int i = 0; i < 6; ++i)
            tracks[1]->mainGroup.addNote (makeNote ((16 + i) * quarter, quarter, 60 + i), -1, false);

        // The model gets its project before the lanes are built on that model.
        root.model.setProject (project.get());
        lanes = std::make_unique<TrackArrangeArea> (root.model);
        // The handlers dereference the lanes, so they are set only once the lanes exist.
        router.handlers.project = [this] (const ObjectPath& p, const juce::Message& m) { lanes->handleMessageProject (p, m); };
        router.handlers.viewModel = [this] (const ObjectPath& p, const juce::Message& m) { lanes->handleMessageViewModel (p, m); };
        router.handlers.selection = [this] (const ObjectPath& p, const juce::Message& m) { lanes->handleMessageSelection (p, m); };
        // The 30 px below the last row belong to no track. The grid is sampled there at y = 165,
        // and a drop is tried there at y = 175.
        lanes->setBounds (0, 0, 640, 3 * laneHeight + 30);
        root.model.getCoordinateSystem().setWidth (640);
        lanes->addToDesktop (0);
        lanes->setVisible (true);
        mouse = std::make_unique<arrangement_test::PeerMouse> (*lanes);
        // The tests undo exactly one step, which has to be the gesture and nothing from this
        // setup.
        undo.clearUndoHistory();
    }
    void TearDown() override
    {
        // The mouse refers to the lanes' peer, which the next line deletes.
        mouse.reset();
        lanes->removeFromDesktop();
        lanes.reset();
        ThemedTest::TearDown();
    }

    // Makes four notes of a quarter each, end to end and two semitones apart, so a group is 4
    // quarters long and its block 80 px wide at 20 px a quarter. The project owns the group; the
    // returned pointer is only borrowed.
    NoteGroup* addGroup (const juce::String& name, int firstPitch)
    {
        auto* group = project->getNoteGroup (project->addNoteGroup (std::make_unique<NoteGroup> (name), -1, false));
        for (int i = 0; i < 4; ++i)
            group->addNote (makeNote (i * quarter, quarter, 60 + firstPitch + i * 2), -1, false);
        return group;
    }
    static void place (Track& track, NoteGroup* group, int64_t offset)
    {
        auto reference = std::make_unique<NoteGroupReference> (group, &track);
        reference->blickOffset = offset;
        track.addGroupReference (std::move (reference), 0, false);
    }
    // The middle of a block in the lanes' coordinates.
    juce::Point<int> centreOf (int row, int number) const { return lanes->getBlock (row, number)->getBounds().getCentre(); }
    // Goes through the lanes' own view state, so expected positions follow the current scale.
    int xOf (int64_t time) const { return juce::roundToInt (lanes->getViewState().timeToPixel ((double) time)); }
    std::vector<NoteGroupReference*> selected() const { return root.model.getSelection().getSelectedGroupReferences(); }

    // Declared before the project, which keeps a pointer to it, and so destroyed after it.
    juce::UndoManager undo;
    std::unique_ptr<Project> project = std::make_unique<Project>(); // one track, 4/4
    arrangement_test::ArrangementRoot root;
    arrangement_test::ArrangementEventRouter router { *project, root };
    // In the order of creation, which stops matching the rows once the display order changes.
    std::vector<Track*> tracks;
    NoteGroup *verse = nullptr, *chorus = nullptr;
    std::unique_ptr<TrackArrangeArea> lanes;
    std::unique_ptr<arrangement_test::PeerMouse> mouse;
};

TEST_F (TrackArrangeAreaTest, BlocksFollowTracksReferencesAndRows)
{
    ASSERT_EQ (lanes->getNumRows(), 3);
    // 20 px per quarter: the verse at 2 quarters on the first row, covering its four quarters.
    EXPECT_EQ (lanes->getBlock (0, 1)->getBounds(), juce::Rectangle<int> (40, 0, 80, laneHeight));
    // Below the first row a block covers the separator above its row.
    EXPECT_EQ (lanes->getBlock (1, 1)->getBounds(), juce::Rectangle<int> (80, laneHeight - 1, 80, laneHeight + 1));

    place (*tracks[2], verse, 0);
    EXPECT_EQ (lanes->getBlock (2, 1)->getReference().getTrack(), tracks[2]);
    // Removes the verse. The chorus moves up from number 2 to 1, and the blocks have to renumber
    // with the references.
    tracks[0]->removeGroupReference (1, false);
    EXPECT_EQ (&lanes->getBlock (0, 1)->getReference(), tracks[0]->getGroupReference (1));
    EXPECT_EQ (lanes->getBlock (0, 2), nullptr);

    root.model.getCoordinateSystem().setTimeScale (40.0 / quarter);
    EXPECT_EQ (lanes->getBlock (0, 1)->getX(), 320); // the chorus at 8 quarters

    // Swaps the first two rows. The blocks change rows while the tracks keep their identity, so
    // row 0 now shows tracks[1].
    project->setDisplayOrders ({ 1, 0, 2 });
    EXPECT_EQ (lanes->getBlock (0, 0)->getReference().getTrack(), tracks[1]);
    EXPECT_EQ (lanes->getBlock (1, 1)->getY(), laneHeight - 1);

    project->addTrack (std::make_unique<Track>(), -1, false);
    EXPECT_EQ (lanes->getNumRows(), 4);
    project->removeTrack (0, false);
    EXPECT_EQ (lanes->getNumRows(), 3);
}

TEST_F (TrackArrangeAreaTest, ClicksSelectAndUnselectGroups)
{
    auto* first = tracks[0]->getGroupReference (1);
    auto* second = tracks[0]->getGroupReference (2);
    auto* other = tracks[1]->getGroupReference (1);

    mouse->click (centreOf (0, 1));
    EXPECT_EQ (selected(), std::vector<NoteGroupReference*> { first });
    EXPECT_TRUE (lanes->getBlock (0, 1)->isSelected());

    // Without the pause, quick presses could be counted as a double click, which is a different
    // gesture.
    mouse->waitOutDoubleClick();
    mouse->click (centreOf (0, 2));
    EXPECT_EQ (selected(), std::vector<NoteGroupReference*> { second });
    EXPECT_FALSE (lanes->getBlock (0, 1)->isSelected());

    // Stays held for all the following events until it is set back to 0.
    mouse->heldKeys = juce::ModifierKeys::commandModifier;
    mouse->waitOutDoubleClick();
    mouse->click (centreOf (1, 1));
    EXPECT_EQ (selected(), (std::vector<NoteGroupReference*> { second, other }));
    mouse->waitOutDoubleClick();
    mouse->click (centreOf (0, 2)); // a Ctrl-click on a selected group unselects it
    EXPECT_EQ (selected(), std::vector<NoteGroupReference*> { other });
    EXPECT_FALSE (lanes->getBlock (0, 2)->isSelected());

    mouse->heldKeys = 0;
    mouse->waitOutDoubleClick();
    // x = 600 is quarter 30, well past the chorus, which ends at quarter 12 or 240 px.
    mouse->click ({ 600, 10 }); // the empty lane
    EXPECT_TRUE (selected().empty());
    EXPECT_FALSE (lanes->getBlock (1, 1)->isSelected());
}

// Each case drags the verse from the same place, because the undo at the end puts it back. With
// snapping, 47 px is 2.35 quarters: the verse would start at 4.35, and the nearest sixteenth is
// 4.25, that is 17 / 4. With both keys held the 47 px count as they are.
TEST_F (TrackArrangeAreaTest, DraggingMovesTheSelectionInTimeAndOntoAnotherTrackInOneUndoStep)
{
    struct Case
    {
        const char* name;
        int modifiers;
        int dx, targetRowY; // pointer movement; the row the pointer ends over
        int64_t expectedOffset;
        int expectedTrack;
    };
    // The verse starts at 2 quarters; 20 px per quarter, sixteenths snap at 5 px.
    const Case cases[] = {
        { "snapped, onto the second track", 0, 47, laneHeight + 10, 17 * quarter / 4, 1 },
        { "exact with Ctrl and Alt", juce::ModifierKeys::commandModifier | juce::ModifierKeys::altModifier, 47, 10,
          2 * quarter + 47 * (quarter / 20), 0 },
        { "an audio track is no target", 0, 20, 2 * laneHeight + 10, 3 * quarter, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* verseOnFirst = tracks[0]->getGroupReference (1);
        const auto start = centreOf (0, 1);
        mouse->heldKeys = c.modifiers;
        mouse->drag (start, { start.x + c.dx, c.targetRowY });
        mouse->heldKeys = 0;

        EXPECT_NEAR ((double) verseOnFirst->blickOffset, (double) c.expectedOffset, 1.0); // pixel to time rounding
        // The reference is the same object after the move: the pointer taken before the drag now
        // names the new track. Over the audio track the time still changes, but the track does
        // not.
        EXPECT_EQ (verseOnFirst->getTrack(), tracks[(size_t) c.expectedTrack]);
        // The number is asked for again, since a reference can get another index on its new track.
        auto* block = lanes->getBlock (c.expectedTrack, verseOnFirst->getIndexInParent());
        ASSERT_NE (block, nullptr);
        EXPECT_EQ (&block->getReference(), verseOnFirst);
        EXPECT_EQ (block->getX(), xOf (c.expectedOffset));
        EXPECT_TRUE (block->isSelected());

        // A single undo has to take back both the change of track and the change of time.
        ASSERT_TRUE (undo.undo());
        EXPECT_EQ (tracks[0]->getNumGroupReferences(), 2);
        EXPECT_EQ (tracks[1]->getNumGroupReferences(), 1);
        EXPECT_EQ (tracks[0]->getGroupReference (1)->blickOffset, 2 * quarter);
        EXPECT_EQ (lanes->getBlock (0, 1)->getX(), 40);
        // Leaves the next case neither a selected group, which would be dragged along, nor a step
        // to undo or redo.
        root.model.getSelection().clearAll (false);
        undo.clearUndoHistory();
    }
}

// A drop carries only a type name and an address. The lanes may use the address only if it belongs
// to a group of their own project.
TEST_F (TrackArrangeAreaTest, DropsAcceptOnlyGroupsOfThisProject)
{
    auto foreignProject = Project::createEmpty();
    auto* foreign = foreignProject->getNoteGroup (foreignProject->addNoteGroup (std::make_unique<NoteGroup> ("x"), -1, false));
    // Builds the description as a drag source would, with the address as an integer. The var takes
    // over the released object and counts references to it.
    const auto drag = [] (const void* group, const char* type = "NoteGroup") {
        auto description = std::make_unique<juce::DynamicObject>();
        description->setProperty ("type", type);
        description->setProperty ("ptr", (juce::int64) reinterpret_cast<std::uintptr_t> (group));
        return juce::var (description.release());
    };
    struct Case
    {
        const char* name;
        juce::var description;
        juce::Point<int> at;
        int track; // where a reference is added, -1 none
        int64_t offset;
    };
    // 203 px is 10.15 quarters, and the nearest sixteenth is 10.25, or 41 / 4. The address 0x10
    // points at no object, so following it before looking it up would crash.
    const Case cases[] = {
        { "this library's group, snapped", drag (chorus), { 203, 10 }, 0, 41 * quarter / 4 },
        { "below the last row: the last row, an audio track", drag (verse), { 100, 175 }, -1, 0 },
        { "on the second row", drag (verse), { 100, laneHeight + 10 }, 1, 5 * quarter },
        { "a group of another project", drag (foreign), { 100, 10 }, -1, 0 },
        { "a dangling address", drag (reinterpret_cast<const void*> (std::uintptr_t { 0x10 })), { 100, 10 }, -1, 0 },
        { "an audio track", drag (verse), { 100, 2 * laneHeight + 10 }, -1, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<int> before;
        for (auto* t : tracks)
            before.push_back (t->getNumGroupReferences());
        juce::Component source;
        // Interest depends on the type alone, so even the foreign and the dangling group pass
        // here. They are turned away by the drop itself.
        EXPECT_TRUE (lanes->isInterestedInDragSource ({ c.description, &source, c.at }));
        lanes->itemDropped ({ c.description, &source, c.at });
        // Checks all three tracks, so a reference added to the wrong one fails as well.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (tracks[(size_t) i]->getNumGroupReferences(), before[(size_t) i] + (i == c.track ? 1 : 0)) << i;
        if (c.track >= 0)
        {
            // Placed groups count from 1, so the number of references is also the number of the
            // last one. The new group starts after those already on the track and is therefore
            // last.
            const auto* added = tracks[(size_t) c.track]->getGroupReference (tracks[(size_t) c.track]->getNumGroupReferences());
            EXPECT_EQ (added->blickOffset, c.offset);
            ASSERT_TRUE (undo.undo());
            EXPECT_EQ (tracks[(size_t) c.track]->getNumGroupReferences(), before[(size_t) c.track]);
        }
    }
    juce::Component source;
    EXPECT_FALSE (lanes->isInterestedInDragSource ({ drag (verse, "Track"), &source, {} }));
}

TEST_F (TrackArrangeAreaTest, GridDrawsBeatsOnlyWhileMeasuresAreWide)
{
    // Measure lines are darker than beat lines; both darken the background.
    const auto countColumnsOf = [] (const juce::Image& image, bool measures) {
        // Looks along y = 165, below the lanes, where no block hides the grid. A red below 0x19
        // counts as a measure line, 0x19 to 0x2F as a beat line, and the background's 0x30 as
        // neither.
        int count = 0;
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto red = image.getPixelAt (x, 165).getRed(); red < 0x30)
                count += (red < 0x19) == measures ? 1 : 0;
        return count;
    };
    const auto background = juce::Colour (0xFF303030);
    auto image = toolkit_test::paint (*lanes, background);
    toolkit_test::saveScreenshot (image, "lanes");
    EXPECT_EQ (countColumnsOf (image, true), 8); // 640 px over 32 quarters: measures at 0, 80, ... 560
    // 32 quarters have 32 lines, and 8 of them are measure lines.
    EXPECT_EQ (countColumnsOf (image, false), 24);

    root.model.getCoordinateSystem().setTimeLimits (0.0, 1000.0 * quarter); // room to zoom out
    root.model.getCoordinateSystem().setTimeScale (4.0 / quarter);          // 16 px measures
    image = toolkit_test::paint (*lanes, background);
    EXPECT_EQ (countColumnsOf (image, false), 0);
    // 640 px hold 40 measures of 16 px. Beats would be only 4 px apart, and none is drawn.
    EXPECT_EQ (countColumnsOf (image, true), 40);
}

// The theme, noting the region of every paint of the window.
struct RegionRecordingTheme : ApplicationTheme
{
    // Painting a window asks the look and feel for its graphics context, which makes this a place
    // to see the region about to be painted. The real theme then does the work unchanged.
    std::unique_ptr<juce::LowLevelGraphicsContext> createGraphicsContext (const juce::Image& image, juce::Point<int> origin,
                                                                         const juce::RectangleList<int>& region) override
    {
        auto inWindow = region; // the region comes relative to the image, which starts at -origin
        inWindow.offsetAll (-origin);
        painted.add (inWindow);
        return ApplicationTheme::createGraphicsContext (image, origin, region);
    }
    // Grows with each paint until a test clears it.
    juce::RectangleList<int> painted;
};

// Compares the painted region with the stretch of time an edit touched. The cases run in order on
// the same six notes and their changes add up, but none of them alters the order of the notes, so
// the indices stay good.
TEST_F (TrackArrangeAreaTest, ANoteEditRepaintsOnlyWhatItChangedInTheLane)
{
    RegionRecordingTheme recorder;
    // The recorder is a local object, so the fixture's theme has to be put back before this test
    // ends.
    juce::LookAndFeel::setDefaultLookAndFeel (&recorder);
    auto& notes = tracks[1]->mainGroup; // six notes at quarters 16 to 21, pitches 60 to 65
    // The change is wrapped in a note edit and announced by an event.
    const auto edit = [&] (int index, const std::function<void (Note&)>& change) {
        notes.beginNoteEdit (index);
        change (*notes.getNote (index));
        notes.getNote (index)->sendRepositionEvent();
        notes.finishNoteEdit (index, -1, true);
    };
    const auto block = lanes->getBlock (1, 0)->getBounds();
    // The window's first paints are over once a while passes without one, however loaded the
    // machine is.
    for (int wait = 0; wait < 100; ++wait)
    {
        recorder.painted.clear();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        if (recorder.painted.isEmpty())
            break;
    }
    struct Case
    {
        const char* name;
        std::function<void()> act;
        // With 20 px a quarter, 17 to 20 quarters is x = 340 to 400. Note 2 spans 18 to 19 and
        // touches notes 1 and 3, which gives that stretch.
        int64_t from, to; // the blicks that must be painted again; equal: nothing
        bool wholeBlock;
    };
    // Raising note 2 from 62 to 63 stays within the pitches 60 to 65, so the other bars keep their
    // height. Pitch 90 widens that range and shifts them all.
    const Case cases[] = {
        // The stretch reaches over the neighbours the note touches.
        { "a tone up keeps the bars' centre", [&] { edit (2, [] (Note& n) { n.pitch += 1; }); }, 17 * quarter, 20 * quarter, false },
        { "moved by an eighth", [&] { edit (3, [] (Note& n) { n.onset += quarter / 2; }); }, 18 * quarter, 21 * quarter, false },
        { "lyrics are not shown",
          [&] {
              notes.getNote (4)->lyrics = "la";
              notes.getNote (4)->sendLyricsEditEvent();
          },
          0, 0, false },
        { "a new highest note moves every bar", [&] { edit (0, [] (Note& n) { n.pitch = 90; }); }, 0, 0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Earlier paints are done once a slice of the loop paints nothing, however loaded the machine.
        for (int slice = 0; slice < 200; ++slice)
        {
            // The list is cleared before each slice, so it is empty afterwards only if that slice
            // painted nothing. It also leaves the list empty for the edit that follows.
            recorder.painted.clear();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            if (recorder.painted.isEmpty())
                break;
        }
        c.act();
        const auto expectsPaint = c.wholeBlock || c.from != c.to;
        // When a paint is expected, this returns at the first one. Otherwise the condition stays
        // false and the full 100 ms pass, giving an unwanted paint time to show up.
        ql::testing::runMessageLoopUntil ([&] { return expectsPaint && ! recorder.painted.isEmpty(); }, expectsPaint ? ql::testing::eventTimeoutMs : 100);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50); // the rest of the same repaint
        // The bounds of all the regions together, so one stray repaint elsewhere in the window
        // widens them and fails the case.
        const auto area = recorder.painted.getBounds();
        if (c.wholeBlock)
        {
            // The pixel rows at the top and bottom edge of the block may stay unpainted.
            EXPECT_TRUE (area.contains (block.withTrimmedTop (1).withTrimmedBottom (1))) << area.toString();
        }
        else if (c.from == c.to)
        {
            EXPECT_TRUE (recorder.painted.isEmpty()) << area.toString();
        }
        else
        {
            // Allows 3 px on either side. For the first case the paint has to stay within x = 337
            // to 403.
            EXPECT_TRUE (area.getX() >= xOf (c.from) - 3 && area.getRight() <= xOf (c.to) + 3) << area.toString();
            EXPECT_GT (area.getWidth(), 0);
        }
    }
    // Has to come before the recorder goes out of scope, or the framework would keep using a
    // destroyed theme.
    juce::LookAndFeel::setDefaultLookAndFeel (&theme);
}
} // namespace
