#include "model/NoteEventGatherer.h"
#include "ui/arrangement/TrackArrangeArea.h"
#include "ui/arrangement/tests/ArrangementTestSupport.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"

#include <set>

using arrangement_test::makeNote;
using arrangement_test::ProjectEventForwarder;
using arrangement_test::quarter;

namespace
{
// One group placed on three tracks, its events reaching the lanes as the application routes them.
class LanesPreviewTest : public toolkit_test::ThemedTest
{
protected:
    void SetUp() override
    {
        ThemedTest::SetUp();
        for (int t = 0; t < 3; ++t)
            project->addTrack (std::make_unique<Track>(), -1, false);
        group = project->getNoteGroup (project->addNoteGroup (std::make_unique<NoteGroup> ("Chorus"), -1, false));
        for (int i = 0; i < 8; ++i)
            group->addNote (makeNote (i * quarter / 2, quarter / 2, 60 + (i * 5) % 12), -1, false);
        for (int t = 0; t < 3; ++t)
        {
            auto reference = std::make_unique<NoteGroupReference> (group, project->getTrack (t));
            reference->blickOffset = (t + 1) * quarter;
            project->getTrack (t)->addGroupReference (std::move (reference), -1, false);
        }
        model.setProject (project.get());
        lanes = makeLanes();
    }

    std::unique_ptr<TrackArrangeArea> makeLanes()
    {
        auto made = std::make_unique<TrackArrangeArea> (model);
        made->setBounds (0, 0, 400, 3 * 60);
        made->handleMessageViewModel ({}, CoordinateSystem::EventUpdate (model.getCoordinateSystem(), false));
        return made;
    }

    // The scans of the group's notes by all blocks' previews together.
    int scansOfTheGroup() const
    {
        std::set<const NoteRangeMeasure*> measures;
        for (int row = 0; row < lanes->getNumRows(); ++row)
            if (auto* block = lanes->getBlock (row, 1); block != nullptr && block->getNotePreview() != nullptr)
                measures.insert (&block->getNotePreview()->getMeasure());
        int scans = 0;
        for (const auto* measure : measures)
            scans += measure->getNumScans();
        return scans;
    }

    std::unique_ptr<Project> project = Project::createEmpty();
    ArrangementViewModel model { nullptr };
    // Notes' own events reach the views folded into one summary per change, as in the application.
    NoteEventGatherer gatherer;
    ProjectEventForwarder forwarder { *project, [this] (const ObjectPath& path, const juce::Message& event) {
                                         if (gatherer.gather (*project, path, event))
                                             return;
                                         model.handleMessageProject (path, event);
                                         if (lanes != nullptr)
                                             lanes->handleMessageProject (path, event);
                                     } };
    NoteGroup* group = nullptr;
    std::unique_ptr<TrackArrangeArea> lanes;
};

// The blocks of one group measure its notes once between them, and an edit of the group still
// reaches every block: the lanes then paint as lanes built after the edit.
TEST_F (LanesPreviewTest, BlocksOfOneGroupShareOneMeasureOfItsNotes)
{
    ASSERT_EQ (lanes->getNumRows(), 3);
    const auto before = toolkit_test::paint (*lanes);
    EXPECT_EQ (scansOfTheGroup(), 1);
    toolkit_test::paint (*lanes);
    EXPECT_EQ (scansOfTheGroup(), 1) << "a repaint measures nothing";

    group->addNote (makeNote (quarter, quarter / 2, 90), -1, false); // a new highest pitch: every bar moves
    const auto edited = toolkit_test::paint (*lanes);
    toolkit_test::saveScreenshot (edited, "lanes-shared-group-edited");
    const auto fresh = toolkit_test::paint (*makeLanes());
    int changed = 0, differing = 0;
    for (int y = 0; y < edited.getHeight(); ++y)
        for (int x = 0; x < edited.getWidth(); ++x)
        {
            changed += edited.getPixelAt (x, y) != before.getPixelAt (x, y) ? 1 : 0;
            differing += edited.getPixelAt (x, y) != fresh.getPixelAt (x, y) ? 1 : 0;
        }
    EXPECT_GT (changed, 0);
    EXPECT_EQ (differing, 0);
}

// A group placed far out on the time axis, or one reaching there from the view, lays out and
// paints: its block's edges stop well within what a pixel position can hold.
TEST_F (LanesPreviewTest, BlocksReachingFarOutOnTheTimeAxisLayOutWithinTheView)
{
    struct Case
    {
        const char* name;
        int64_t offset, noteOnset;
        bool startsInView;
    };
    const Case cases[] {
        { "placed at the largest script blick", (int64_t (1) << 53) - 1, 0, false },
        { "placed at the largest file blick", int64_t (1) << 60, 0, false },
        { "a note at the largest file blick", 0, int64_t (1) << 60, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* far = project->getNoteGroup (project->addNoteGroup (std::make_unique<NoteGroup> (c.name), -1, false));
        far->addNote (makeNote (0, quarter, 60), -1, false);
        far->addNote (makeNote (c.noteOnset, quarter, 62), -1, false);
        auto reference = std::make_unique<NoteGroupReference> (far, project->getTrack (0));
        reference->blickOffset = c.offset;
        const auto number = project->getTrack (0)->addGroupReference (std::move (reference), -1, false);
        lanes = makeLanes();
        toolkit_test::paint (*lanes);

        auto* block = lanes->getBlock (0, number);
        ASSERT_NE (block, nullptr);
        EXPECT_EQ (block->getX() < lanes->getWidth(), c.startsInView);
        EXPECT_GE (block->getRight(), lanes->getWidth());
        EXPECT_LE (block->getRight(), int (1 << 25));
        project->getTrack (0)->removeGroupReference (number, false);
    }
}
} // namespace
