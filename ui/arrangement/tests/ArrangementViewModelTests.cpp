/*
 * Checks the arrangement's view model without any view: its defaults, its rows against the
 * project's display order, its selection when references go away, and its snapping when saved and
 * restored. The bare model learns of project changes only through the forwarder, so a test that
 * calls setProject before a change exercises the event path, and one that calls it afterwards the
 * initial reading. The layout test uses a whole application model instead.
 */
#include "appmodel/ApplicationUIModel.h"
#include "appmodel/tests/ApplicationModelTestSupport.h"
#include "ui/arrangement/tests/ArrangementTestSupport.h"

#include <algorithm>
#include <numeric>

using arrangement_test::ProjectEventForwarder;

namespace
{
// The forwarder holds references to the project and the model, so it is declared last: made after
// both and destroyed before them.
class ArrangementModelTest : public ::testing::Test
{
protected:
    // Track pointers in row order, to be compared directly with the project's display order.
    std::vector<Track*> rowTracks() const
    {
        std::vector<Track*> result;
        for (int i = 0; i < model.getRows().getNumRows(); ++i)
            result.push_back (model.getRows().getRow (i)->getTrack());
        return result;
    }

    std::unique_ptr<Project> project = Project::createEmpty();
    ArrangementViewModel model { nullptr };
    ProjectEventForwarder forwarder { *project, model };
};

TEST_F (ArrangementModelTest, GeometryAndChildAddressingAsTheViewsExpectThem)
{
    const auto& geometry = model.getCoordinateSystem();
    // The scale is kept per time unit; times the 705600000 units of a quarter it gives 20 pixels.
    EXPECT_DOUBLE_EQ (geometry.getTimePxPerUnit() * arrangement_test::quarter, 20.0);
    EXPECT_DOUBLE_EQ (geometry.getTimeLimits().second, 100.0 * arrangement_test::quarter);
    EXPECT_EQ (geometry.getSnapping(), 4);
    EXPECT_EQ (model.getAttachmentMode(), ResizableItemModel::ModeBRAttached);
    EXPECT_EQ (model.getTypeName(), "ArrangementView");

    // The position in this array is the kind number: 0 coordinate system, 1 rows, 2 selection.
    // There is one child of each kind, so index 1 gives null.
    const NestedObject* children[] = { &model.getCoordinateSystem(), &model.getRows(), &model.getSelection() };
    for (int kind = 0; kind < 3; ++kind)
    {
        SCOPED_TRACE (kind);
        EXPECT_EQ (model.getChild (0, kind), children[kind]);
        EXPECT_EQ (model.getChildKind (children[kind]), kind);
        EXPECT_EQ (model.getChildIndex (children[kind]), 0);
        EXPECT_EQ (children[kind]->getParent(), &model);
        EXPECT_EQ (model.getChild (1, kind), nullptr);
    }
    // An object that is not a child gets -1 for both kind and index.
    EXPECT_EQ (model.getChildKind (project.get()), -1);
    EXPECT_EQ (model.getChildIndex (project.get()), -1);
}

TEST_F (ArrangementModelTest, AnAddedTrackIsAppendedAndTheOrderUpdateMovesItIntoPlace)
{
    // Set while the project is still empty, so each track below arrives as an event.
    model.setProject (project.get());
    EXPECT_EQ (model.getRows().getNumRows(), 0);

    for (int i = 0; i < 3; ++i)
        project->addTrack (std::make_unique<Track>(), -1, false);
    ASSERT_EQ (model.getRows().getNumRows(), 3);
    EXPECT_EQ (rowTracks(), project->getTracksInDisplayOrder());

    // A track placed first in display order: appended at the end until the order update.
    auto first = std::make_unique<Track>();
    // Stored last in the project but shown first, so storage index and row index differ: 3 against
    // 0.
    first->dispOrder = 0;
    auto* added = first.get();
    project->addTrack (std::move (first), -1, false);
    ASSERT_EQ (model.getRows().getNumRows(), 4);
    // When addTrack returns, the order update has already been handled and the row has moved from
    // the end to the top.
    EXPECT_EQ (model.getRows().getRow (0)->getTrack(), added);
    EXPECT_EQ (rowTracks(), project->getTracksInDisplayOrder());
    EXPECT_EQ (model.getRows().indexOfTrack (added), 0);

    // Removal goes by storage index, so taking the last track must drop the first row.
    project->removeTrack (project->getNumTracks() - 1, false);
    EXPECT_EQ (model.getRows().getNumRows(), 3);
    EXPECT_EQ (model.getRows().indexOfTrack (added), -1);
}

TEST_F (ArrangementModelTest, RowsFollowEveryDisplayOrder)
{
    for (int i = 0; i < 5; ++i)
        project->appendTrack (std::make_unique<Track>());
    // A known order before the model reads the project; every later order reaches it as a change.
    project->setDisplayOrders ({ 0, 1, 2, 3, 4 });
    model.setProject (project.get());

    std::vector<int32_t> orders (5);
    std::iota (orders.begin(), orders.end(), 0);
    int permutations = 0;
    // next_permutation returns false after the highest order, so starting from the sorted one
    // visits all 5! = 120.
    do
    {
        project->setDisplayOrders (orders);
        // Stops at the first order that goes wrong and prints it.
        ASSERT_EQ (rowTracks(), project->getTracksInDisplayOrder()) << ::testing::PrintToString (orders);
        ++permutations;
    } while (std::next_permutation (orders.begin(), orders.end()));
    EXPECT_EQ (permutations, 120);
}

TEST_F (ArrangementModelTest, SnappingIsSavedAndRestored)
{
    struct Case
    {
        const char* name;
        std::optional<int> saved;
        int restored;
    };
    const Case cases[] = { { "missing", std::nullopt, 4 }, { "none", 0, 0 }, { "adaptive", 65281, 65281 }, { "eighths", 2, 2 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // No case expects 8, so a restore that left the value alone would fail in each of them.
        model.getCoordinateSystem().setSnapping (8);
        auto state = model.saveState();
        EXPECT_EQ ((int) state["snapping"], 8);
        // The missing case needs a state without the property, which restores to 4; a saved 0 is a
        // value of its own and stays 0.
        state.removeProperty ("snapping", nullptr);
        if (c.saved)
            state.setProperty ("snapping", *c.saved, nullptr);
        model.restoreState (state);
        EXPECT_EQ (model.getCoordinateSystem().getSnapping(), c.restored);
    }
}

TEST_F (ArrangementModelTest, RemovedOrSwitchedAwayReferencesLeaveTheSelection)
{
    auto* track = project->getTrack (project->addTrack (std::make_unique<Track>(), -1, false));
    auto* group = project->getNoteGroup (project->addNoteGroup (std::make_unique<NoteGroup> ("g"), -1, false));
    for (int i = 0; i < 2; ++i)
        track->addGroupReference (std::make_unique<NoteGroupReference> (group, track), -1, false);
    model.setProject (project.get());

    // The two added references are at 1 and 2, as index 0 was already taken.
    auto* kept = track->getGroupReference (1);
    auto* removed = track->getGroupReference (2);
    model.getSelection().selectGroup (kept);
    model.getSelection().selectGroup (removed);
    // Only the removed reference may leave the selection; the other one stays selected.
    track->removeGroupReference (2, false);
    EXPECT_EQ (model.getSelection().getSelectedGroupReferences(), std::vector<NoteGroupReference*> { kept });

    auto other = Project::createEmpty();
    // Switching projects empties the selection and the rows, since the new project has no tracks.
    model.setProject (other.get());
    EXPECT_FALSE (model.getSelection().hasSelectedContent());
    EXPECT_EQ (model.getProject(), other.get());
    EXPECT_EQ (model.getRows().getNumRows(), 0);
}
} // namespace

namespace
{
using ArrangementLayoutTest = ql::testing::ApplicationModelFixture;

TEST_F (ArrangementLayoutTest, TheWindowLayoutKeepsTheArrangementsGrid)
{
    auto& ui = model->getUIModel();
    auto& geometry = model->getArrangementViewModel()->getCoordinateSystem();
    geometry.setSnapping (8);
    const auto saved = ui.saveState();
    EXPECT_EQ ((int) saved.getChildWithName ("ArrangementView")["snapping"], 8);
    // Changed after saving, so the 8 at the end can come only from the restored layout.
    geometry.setSnapping (2);
    ui.restoreState (saved);
    EXPECT_EQ (geometry.getSnapping(), 8);
}
} // namespace
