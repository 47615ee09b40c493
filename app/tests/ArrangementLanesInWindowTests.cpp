// The arrangement's lanes of group blocks as a user meets them in the main window: blocks that
// follow the document, selecting, dragging, drops, the grid and the repaints of a note edit, with
// every model event reaching them through the window's own routing.
#include "app/tests/StudioWindowFixture.h"
#include "appmodel/ArrangementViewModel.h"
#include "ui/arrangement/ArrangementGroup.h"
#include "ui/arrangement/TrackArrangeArea.h"

namespace
{
using namespace window_test;

constexpr int laneHeight = 50;

// Library groups "Verse" and "Chorus" of four quarter notes; three tracks, the third an audio
// track; the verse placed at 2 quarters and the chorus at 8 on the first track, the verse at 4 on
// the second, whose own group holds six notes from quarter 16 on. 20 px a quarter from time 0.
class LanesInWindow : public StudioWindow
{
protected:
    void SetUp() override
    {
        StudioWindow::SetUp();
        verse = &addGroup ("Verse", 0);
        chorus = &addGroup ("Chorus", 4);
        project().addTrack (std::make_unique<Track>(), -1, false);
        auto audio = std::make_unique<Track>();
        audio->mainRef.isInstrumental = true;
        project().addTrack (std::move (audio), -1, false);
        for (int i = 0; i < 3; ++i)
            tracks.push_back (&track (i));
        place (*verse, *tracks[0], 2 * quarter);
        place (*chorus, *tracks[0], 8 * quarter);
        place (*verse, *tracks[1], 4 * quarter);
        for (int i = 0; i < 6; ++i)
            tracks[1]->mainGroup.addNote (makeNote ((16 + i) * quarter, quarter, 60 + i), -1, false);
        geometry().setTimeLeft (0.0);
        geometry().setTimeScale (20.0 / quarter);
        undoManager().clearUndoHistory();
        settle();
        ASSERT_EQ (lanes().getNumRows(), 3);
        ASSERT_GT (lanes().getWidth(), 640);
        ASSERT_GT (lanes().getHeight(), 3 * laneHeight + 20);
    }

    NoteGroup& addGroup (const juce::String& name, int firstPitch)
    {
        auto& group = addLibraryGroup (name);
        for (int i = 0; i < 4; ++i)
            group.addNote (makeNote (i * quarter, quarter, 60 + firstPitch + i * 2), -1, false);
        return group;
    }
    CoordinateSystem& geometry() { return model->getArrangementViewModel()->getCoordinateSystem(); }
    TrackArrangeArea& lanes() { return arrangement().getLanes(); }
    // The middle of a block, in the window.
    juce::Point<int> centreOf (int row, int number) { return inWindow (*lanes().getBlock (row, number)); }
    juce::Point<int> onLanes (int x, int y) { return inWindow (lanes(), { x, y }); }
    int xOf (int64_t time) { return juce::roundToInt (lanes().getViewState().timeToPixel ((double) time)); }
    std::vector<NoteGroupReference*> selected() { return model->getArrangementViewModel()->getSelection().getSelectedGroupReferences(); }

    std::vector<Track*> tracks;
    NoteGroup *verse = nullptr, *chorus = nullptr;
};

TEST_F (LanesInWindow, BlocksFollowTracksReferencesAndRows)
{
    // 20 px per quarter: the verse at 2 quarters on the first row, covering its four quarters.
    EXPECT_EQ (lanes().getBlock (0, 1)->getBounds(), juce::Rectangle<int> (40, 0, 80, laneHeight));
    // Below the first row a block covers the separator above its row.
    EXPECT_EQ (lanes().getBlock (1, 1)->getBounds(), juce::Rectangle<int> (80, laneHeight - 1, 80, laneHeight + 1));

    place (*verse, *tracks[2], 0);
    settle();
    EXPECT_EQ (lanes().getBlock (2, 1)->getReference().getTrack(), tracks[2]);
    tracks[0]->removeGroupReference (1, false);
    settle();
    EXPECT_EQ (&lanes().getBlock (0, 1)->getReference(), tracks[0]->getGroupReference (1));
    EXPECT_EQ (lanes().getBlock (0, 2), nullptr);

    geometry().setTimeScale (40.0 / quarter);
    settle();
    EXPECT_EQ (lanes().getBlock (0, 1)->getX(), 320); // the chorus at 8 quarters

    project().setDisplayOrders ({ 1, 0, 2 });
    settle();
    EXPECT_EQ (lanes().getBlock (0, 0)->getReference().getTrack(), tracks[1]);
    EXPECT_EQ (lanes().getBlock (1, 1)->getY(), laneHeight - 1);

    project().addTrack (std::make_unique<Track>(), -1, false);
    settle();
    EXPECT_EQ (lanes().getNumRows(), 4);
    screenshot (*window, "lanes-in-window");
    project().removeTrack (0, false);
    settle();
    EXPECT_EQ (lanes().getNumRows(), 3);
}

TEST_F (LanesInWindow, ClicksSelectAndUnselectGroups)
{
    auto* first = tracks[0]->getGroupReference (1);
    auto* second = tracks[0]->getGroupReference (2);
    auto* other = tracks[1]->getGroupReference (1);

    clickAt (centreOf (0, 1));
    EXPECT_EQ (selected(), std::vector<NoteGroupReference*> { first });
    EXPECT_TRUE (lanes().getBlock (0, 1)->isSelected());

    clickAt (centreOf (0, 2));
    EXPECT_EQ (selected(), std::vector<NoteGroupReference*> { second });
    EXPECT_FALSE (lanes().getBlock (0, 1)->isSelected());

    mouse->heldKeys = juce::ModifierKeys::commandModifier;
    clickAt (centreOf (1, 1));
    EXPECT_EQ (selected(), (std::vector<NoteGroupReference*> { second, other }));
    clickAt (centreOf (0, 2)); // a Ctrl-click on a selected group unselects it
    EXPECT_EQ (selected(), std::vector<NoteGroupReference*> { other });
    EXPECT_FALSE (lanes().getBlock (0, 2)->isSelected());

    mouse->heldKeys = 0;
    clickAt (onLanes (600, 10)); // the empty lane
    EXPECT_TRUE (selected().empty());
    EXPECT_FALSE (lanes().getBlock (1, 1)->isSelected());
}

TEST_F (LanesInWindow, DraggingMovesTheSelectionInTimeAndOntoAnotherTrackInOneUndoStep)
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
        mouse->drag (start, { start.x + c.dx, onLanes (0, c.targetRowY).y });
        mouse->heldKeys = 0;
        settle();

        EXPECT_NEAR ((double) verseOnFirst->blickOffset, (double) c.expectedOffset, 1.0); // pixel to time rounding
        EXPECT_EQ (verseOnFirst->getTrack(), tracks[(size_t) c.expectedTrack]);
        auto* block = lanes().getBlock (c.expectedTrack, verseOnFirst->getIndexInParent());
        ASSERT_NE (block, nullptr);
        EXPECT_EQ (&block->getReference(), verseOnFirst);
        EXPECT_EQ (block->getX(), xOf (c.expectedOffset));
        EXPECT_TRUE (block->isSelected());

        press (C::editUndo);
        EXPECT_EQ (tracks[0]->getNumGroupReferences(), 2);
        EXPECT_EQ (tracks[1]->getNumGroupReferences(), 1);
        EXPECT_EQ (tracks[0]->getGroupReference (1)->blickOffset, 2 * quarter);
        EXPECT_EQ (lanes().getBlock (0, 1)->getX(), 40);
        EXPECT_FALSE (undoManager().canUndo()) << "one undo step";
        model->getArrangementViewModel()->getSelection().clearAll (false);
    }
}

// What the framework hands the lanes when a dragged library group is let go over them.
TEST_F (LanesInWindow, DropsAcceptOnlyGroupsOfThisProject)
{
    auto foreignProject = Project::createEmpty();
    auto* foreign = foreignProject->getNoteGroup (foreignProject->addNoteGroup (std::make_unique<NoteGroup> ("x"), -1, false));
    const auto drag = [] (const void* group, const char* type = "NoteGroup") {
        auto description = std::make_unique<juce::DynamicObject>();
        description->setProperty ("type", type);
        description->setProperty ("ptr", (juce::int64) reinterpret_cast<std::uintptr_t> (group));
        return juce::var (description.release());
    };
    const auto belowTheRows = 3 * laneHeight + 15;
    struct Case
    {
        const char* name;
        juce::var description;
        juce::Point<int> at;
        int track; // where a reference is added, -1 none
        int64_t offset;
    };
    const Case cases[] = {
        { "this library's group, snapped", drag (chorus), { 203, 10 }, 0, 41 * quarter / 4 },
        { "below the last row: the last row, an audio track", drag (verse), { 100, belowTheRows }, -1, 0 },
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
        EXPECT_TRUE (lanes().isInterestedInDragSource ({ c.description, &source, c.at }));
        lanes().itemDropped ({ c.description, &source, c.at });
        settle();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (tracks[(size_t) i]->getNumGroupReferences(), before[(size_t) i] + (i == c.track ? 1 : 0)) << i;
        if (c.track >= 0)
        {
            const auto count = tracks[(size_t) c.track]->getNumGroupReferences();
            const auto* added = tracks[(size_t) c.track]->getGroupReference (count);
            EXPECT_EQ (added->blickOffset, c.offset);
            EXPECT_EQ (lanes().getBlock (c.track, count)->getX(), xOf (c.offset)) << "its block shows";
            press (C::editUndo);
            EXPECT_EQ (tracks[(size_t) c.track]->getNumGroupReferences(), before[(size_t) c.track]);
        }
    }
    juce::Component source;
    EXPECT_FALSE (lanes().isInterestedInDragSource ({ drag (verse, "Track"), &source, {} }));
}

TEST_F (LanesInWindow, GridDrawsBeatsOnlyWhileMeasuresAreWide)
{
    // Measure lines are darker than beat lines; both darken the background. Below the rows.
    const auto y = 3 * laneHeight + 15;
    const auto countColumnsOf = [y] (const juce::Image& image, bool measures) {
        int count = 0;
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto red = image.getPixelAt (x, y).getRed(); red < 0x30)
                count += (red < 0x19) == measures ? 1 : 0;
        return count;
    };
    // Lines every `step` px from x 0 across the lanes.
    const auto linesEvery = [this] (int step) { return (lanes().getWidth() + step - 1) / step; };
    const auto background = juce::Colour (0xFF303030);
    auto image = toolkit_test::paint (lanes(), background);
    toolkit_test::saveScreenshot (image, "lanes-grid-in-window");
    EXPECT_EQ (countColumnsOf (image, true), linesEvery (80)); // 4/4 at 20 px a quarter
    EXPECT_EQ (countColumnsOf (image, false), linesEvery (20) - linesEvery (80));

    geometry().setTimeLimits (0.0, 1000.0 * quarter); // room to zoom out
    geometry().setTimeScale (4.0 / quarter);          // 16 px measures
    settle();
    image = toolkit_test::paint (lanes(), background);
    EXPECT_EQ (countColumnsOf (image, false), 0);
    EXPECT_EQ (countColumnsOf (image, true), linesEvery (16));
}

// Notes every area the window and its children ask to repaint. It answers what a change asked
// for, whatever the X server adds on its own (a late exposure on a loaded machine repaints the
// whole window). The window's own painting does not go through it.
struct InvalidationRecorder : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        painted.add (everything);
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        painted.add (area);
        return true;
    }
    void releaseResources() override {}

    juce::Rectangle<int> everything;
    juce::RectangleList<int> painted;
};

TEST_F (LanesInWindow, ANoteEditRepaintsOnlyWhatItChangedInTheLane)
{
    auto* topLevel = window->getTopLevelComponent();
    auto* recorder = new InvalidationRecorder();
    recorder->everything = topLevel->getLocalBounds();
    topLevel->setCachedComponentImage (recorder); // the window owns it
    auto& notes = tracks[1]->mainGroup; // six notes at quarters 16 to 21, pitches 60 to 65
    const auto edit = [&] (int index, const std::function<void (Note&)>& change) {
        notes.beginNoteEdit (index);
        change (*notes.getNote (index));
        notes.getNote (index)->sendRepositionEvent();
        notes.finishNoteEdit (index, -1, true);
    };
    const auto block = lanes().getBlock (1, 0)->getBounds();
    // What was painted of the lanes, in the lanes' coordinates (the rest of the window repaints
    // for its own reasons).
    const auto lanesArea = topLevel->getLocalArea (&lanes(), lanes().getLocalBounds());
    const auto paintedOfLanes = [&] {
        auto clipped = recorder->painted;
        clipped.clipTo (lanesArea);
        clipped.offsetAll (-lanesArea.getPosition());
        return clipped;
    };
    // A block that has never drawn its notes repaints whole; on a loaded machine the window may
    // not have painted yet, so the blocks draw once here.
    toolkit_test::paint (lanes());
    struct Case
    {
        const char* name;
        std::function<void()> act;
        int64_t from, to; // the blicks that must be painted again; equal: nothing
        bool wholeBlock;
    };
    const Case cases[] = {
        // The stretch reaches over the neighbours the note touches.
        { "a tone up keeps the bars' centre", [&] { edit (2, [] (Note& n) { n.pitch += 1; }); }, 17 * quarter, 20 * quarter, false },
        { "moved by an eighth", [&] { edit (3, [] (Note& n) { n.onset += quarter / 2; }); }, 18 * quarter, 21 * quarter, false },
        { "lyrics are not shown",
          [&] {
              notes.getNote (4)->lyrics = "lo";
              notes.getNote (4)->sendLyricsEditEvent();
          },
          0, 0, false },
        { "a new highest note moves every bar", [&] { edit (0, [] (Note& n) { n.pitch = 90; }); }, 0, 0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The earlier changes' requests, then this one's, some of which the views post.
        ASSERT_TRUE (ql::testing::dispatchPostedMessages());
        recorder->painted.clear();
        c.act();
        ASSERT_TRUE (ql::testing::dispatchPostedMessages());
        const auto area = paintedOfLanes().getBounds();
        if (c.wholeBlock)
        {
            EXPECT_TRUE (area.contains (block.withTrimmedTop (1).withTrimmedBottom (1))) << area.toString();
        }
        else if (c.from == c.to)
        {
            EXPECT_TRUE (paintedOfLanes().isEmpty()) << area.toString();
        }
        else
        {
            EXPECT_TRUE (area.getX() >= xOf (c.from) - 3 && area.getRight() <= xOf (c.to) + 3) << area.toString();
            EXPECT_GT (area.getWidth(), 0);
        }
    }
    topLevel->setCachedComponentImage (nullptr);
}
} // namespace
