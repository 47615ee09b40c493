/*
 * Runs the library list inside a real application model and checks that its rows, instances and
 * selection follow changes to the project. The tests mostly change the project itself and leave
 * the list to catch up; the selection is set on the list directly. A listener turns the list's
 * events into short words, and comparing these in order pins what is announced as well as its
 * sequence, such as a selection being given up before its row goes.
 */
#include "appmodel/LibraryListContainerModel.h"
#include "appmodel/tests/ApplicationModelTestSupport.h"
#include "model/Track.h"
#include "model/tests/ProjectTestSupport.h"

#include <gtest/gtest.h>

namespace library_list_tests
{
using Item = LibraryListItemModel;
using List = LibraryListContainerModel;

// The library list of a real application model, whose events it records as short words in order.
struct LibraryListModels : ql::testing::ApplicationModelFixture
{
    struct Recorder : ApplicationModel::Listener
    {
        // The level count is tested first because the kinds at -2 and -3 are read next. An event
        // that passes the filter but matches none of the types below leaves no word.
        void modelEventReceived (const ObjectPath& path, const juce::Message& m) override
        {
            // Only what the library list and its rows post.
            if (path.getNumLevels() < 3 || path.getKind (-2) != ApplicationModel::uiModelKind
                || path.getKind (-3) != ApplicationModel::UIModel::libraryListKind)
                return;
            // The word shows the group's name and whether an instance is selected too: "select
            // verse/ref" for an instance, "select verse/-" for the group alone, "select -/-" for
            // nothing.
            if (auto* s = dynamic_cast<const List::EventSelectionChanged*> (&m))
                words.add ("select " + name (s->group) + "/" + (s->reference != nullptr ? "ref" : "-"));
            else if (auto* e = dynamic_cast<const Item::EventAddRemoveReferrer*> (&m))
                words.add ((e->isRemoval ? "drop " : "add ") + juce::String (e->index));
            else if (dynamic_cast<const Item::EventOrderChanged*> (&m) != nullptr)
                words.add ("order");
            else if (dynamic_cast<const Item::EventRefreshRequest*> (&m) != nullptr)
                words.add ("refresh");
            else if (dynamic_cast<const ResizableItemModel::EventContentResized*> (&m) != nullptr)
                words.add ("resized");
            else if (auto* a = dynamic_cast<const ResizableContainerModel::EventAddRemoveItem*> (&m))
                words.add ((a->added ? "row+ " : "row- ") + juce::String (a->index));
            else if (auto* r = dynamic_cast<const ResizableContainerModel::EventReinsertion*> (&m))
                words.add ("move " + juce::String (r->fromIndex) + ">" + juce::String (r->toIndex));
            else if (dynamic_cast<const ResizableContainerModel::EventClearItems*> (&m) != nullptr)
                words.add ("clear");
        }
        static juce::String name (const NoteGroup* g) { return g != nullptr ? g->getName() : "-"; }
        // Empties the record, so each expectation covers only what came since the last call. Tests
        // also call it just before an action, to discard what their setup posted.
        juce::String take()
        {
            auto taken = words.joinIntoString ("; ");
            words.clear();
            return taken;
        }
        juce::StringArray words;
    };

    // The base class must set up first, as the listener is added to its model.
    void SetUp() override
    {
        ApplicationModelFixture::SetUp();
        model->addListener (&recorder);
    }
    // The reverse order of SetUp(): the recorder leaves while the model still exists.
    void TearDown() override
    {
        model->removeListener (&recorder);
        ApplicationModelFixture::TearDown();
    }

    List& list() { return model->getUIModel().getLibraryList(); }
    Track& track (int index) { return *project().getTrack (index); }
    Track& addTrack()
    {
        return *project().getTrack (project().addTrack (std::make_unique<Track> (&project()), -1, true));
    }
    // Returns the placed reference by the index the track reports for it, not by the one asked
    // for.
    NoteGroupReference& place (Track& onTrack, NoteGroup& group, int64_t at)
    {
        return *onTrack.getGroupReference (onTrack.addGroupReference (project_test::placeAt (group, at), 0, true));
    }
    // "track name@onset" of each instance in the row's order.
    juce::String instances (int row)
    {
        juce::StringArray shown;
        for (const auto& entry : list().getRow (row)->getReferrers())
            shown.add (entry.track->name + "@" + juce::String (entry.reference->getOnset()));
        return shown.joinIntoString ("; ");
    }

    Recorder recorder;
};
} // namespace library_list_tests

using namespace library_list_tests;

TEST_F (LibraryListModels, MirrorsTheLibraryWithInstancesByTrackOrderThenOnsetOnEveryProjectChange)
{
    auto incoming = std::make_unique<Project>();
    auto& verse = project_test::addLibraryGroup (*incoming, "verse", 100);
    project_test::addLibraryGroup (*incoming, "unused", 100);
    auto* lower = incoming->getTrack (incoming->addTrack (std::make_unique<Track> (incoming.get()), -1, false));
    auto* upper = incoming->getTrack (0);
    upper->name = "A";
    lower->name = "B";
    // Placed out of order on purpose, as B@50, A@300, B@10, A@20, so that the expected order can
    // only come from the list's own sorting.
    for (auto [track, at] : { std::pair { lower, 50 }, { upper, 300 }, { lower, 10 }, { upper, 20 } })
        track->addGroupReference (project_test::placeAt (verse, at), 0, false);
    model->setProject (std::move (incoming), false);

    ASSERT_EQ (list().getNumRows(), 2);
    EXPECT_EQ (list().getRow (0)->getGroup()->getName(), "verse");
    EXPECT_EQ (instances (0), "A@20; A@300; B@10; B@50");
    // Each instance takes 48, so four make 192; a group without instances still takes 48.
    EXPECT_EQ (list().getRow (0)->getContentLength(), 4 * 48);
    EXPECT_TRUE (list().getRow (1)->getReferrers().empty());
    EXPECT_EQ (list().getRow (1)->getContentLength(), 48);
    // The rows give 192 + 48 = 240, and two further lengths of 48 bring the stack to 336.
    EXPECT_EQ (list().getTopLeftStackLength(), 48 + 4 * 48 + 48 + 48);

    // A project change empties the selection, announcing it only when there was one.
    recorder.take();
    model->newProject();
    EXPECT_EQ (recorder.take(), "clear");
    auto& chorus = project_test::addLibraryGroup (project(), "chorus", 100);
    // With an instance selected, the next project change has to announce the empty selection
    // before it clears the rows.
    list().selectReference (&place (track (0), chorus, 0));
    recorder.take();
    model->newProject();
    EXPECT_EQ (recorder.take(), "select -/-; clear");
    EXPECT_EQ (list().getSelectedReference(), nullptr);
    EXPECT_EQ (list().getNumRows(), 0);
}

TEST_F (LibraryListModels, FollowsAddedMovedAndRemovedGroupsAndInstances)
{
    auto& a = project_test::addLibraryGroup (project(), "a", 100);
    project().addNoteGroup (std::make_unique<NoteGroup> ("b"), -1, true);
    // Inserted at 1 between the two others, giving a, between, b. The move below turns this into
    // b, a, between, which is why a is row 1 from then on.
    project().addNoteGroup (std::make_unique<NoteGroup> ("between"), 1, true);
    ASSERT_EQ (list().getNumRows(), 3);
    EXPECT_EQ (list().getRow (1)->getGroup()->getName(), "between");

    recorder.take();
    project().moveNoteGroup (2, 0, true);
    EXPECT_EQ (recorder.take(), "move 2>0");
    EXPECT_EQ (list().getRow (0)->getGroup()->getName(), "b");

    // The main reference (index 0 of the track's event) is never an instance.
    track (0).name = "T";
    // Both placements report "add 0": 500 enters an empty row, and 100 then sorts in front of it.
    auto& first = place (track (0), a, 500);
    place (track (0), a, 100);
    EXPECT_EQ (recorder.take(), "add 0; resized; add 0; resized");
    EXPECT_EQ (instances (1), "T@100; T@500");

    // Starts a transaction of its own, so that the undo below brings back the removed instance
    // without also taking away the placements.
    model->getUndoManager().beginNewTransaction();
    // The track is given its own index of the reference, while the event carries the row's index:
    // 500 comes after 100, hence "drop 1".
    track (0).removeGroupReference (first.getIndexInParent(), true);
    EXPECT_EQ (recorder.take(), "drop 1; resized");
    model->getUndoManager().undo();
    EXPECT_EQ (list().getRow (1)->getReferrers().size(), 2u);
}

TEST_F (LibraryListModels, AFinalRepositionResortsOrAsksForARefreshAndOneInProgressChangesNothing)
{
    auto& group = project_test::addLibraryGroup (project(), "g", 100);
    place (track (0), group, 100);
    place (track (0), group, 200);
    recorder.take();

    auto& t = track (0);
    t.name = "T";
    t.beginGroupReferenceEdit (1);
    // Writing the offset tells nobody; the list hears of it through the event sent next, which is
    // marked as not final and so must change nothing.
    t.getGroupReference (1)->blickOffset = 150;
    t.getGroupReference (1)->sendRepositionEvent (false);
    EXPECT_EQ (recorder.take(), "");
    // The instance went from 100 to 150 and still comes before 200, so the order holds and only a
    // refresh is asked for.
    t.finishGroupReferenceEdit (1, -1, true);
    EXPECT_EQ (recorder.take(), "refresh");

    t.beginGroupReferenceEdit (1);
    // Moving from 150 to 900 passes the instance at 200, so this time the row has to be sorted
    // again.
    t.getGroupReference (1)->blickOffset = 900;
    t.finishGroupReferenceEdit (1, -1, true);
    EXPECT_EQ (recorder.take(), "order");
    EXPECT_EQ (instances (0), "T@200; T@900");
}

TEST_F (LibraryListModels, SelectionFollowsItsRulesAndItsRemovals)
{
    auto& verse = project_test::addLibraryGroup (project(), "verse", 100);
    auto& chorus = project_test::addLibraryGroup (project(), "chorus", 100);
    auto& verseOnce = place (track (0), verse, 0);
    auto& chorusOnce = place (track (0), chorus, 1000);
    recorder.take();

    // Selecting what is already selected posts nothing, so these four calls leave two words.
    // Selecting an instance selects its group as well, and selecting a group lets go of the
    // instance.
    list().selectGroup (&verse);
    list().selectGroup (&verse);
    list().selectReference (&chorusOnce);
    list().selectReference (&chorusOnce);
    EXPECT_EQ (list().getSelectedGroup(), &chorus);
    list().selectGroup (&verse);
    EXPECT_EQ (list().getSelectedReference(), nullptr);
    EXPECT_EQ (recorder.take(), "select verse/-; select chorus/ref; select verse/-");

    // Removing the selected instance keeps its group selected.
    list().selectReference (&verseOnce);
    recorder.take();
    track (0).removeGroupReference (verseOnce.getIndexInParent(), true);
    EXPECT_EQ (recorder.take(), "select verse/-; drop 0; resized");

    // Removing the selected group: the selection goes first, then the row.
    project().removeNoteGroup (0, true);
    // Only the first and last words are pinned; what the removal posts in between is left open.
    const auto words = recorder.take();
    EXPECT_TRUE (words.startsWith ("select -/-; ")) << words;
    EXPECT_TRUE (words.endsWith ("; row- 0")) << words;
    EXPECT_EQ (list().getNumRows(), 1);
}

TEST_F (LibraryListModels, RemovingATrackDropsItsInstancesLastFirstAndItsSelectedInstanceAndUndoBringsThemBack)
{
    auto& group = project_test::addLibraryGroup (project(), "g", 100);
    auto& other = addTrack();
    place (other, group, 5);
    for (int64_t at : { 10, 20, 30 })
        place (track (0), group, at);
    // Index 0 is the main reference, so 2 is one of the three instances just placed.
    list().selectReference (track (0).getGroupReference (2));
    recorder.take();

    model->getUndoManager().beginNewTransaction();
    project().removeTrack (0, true);
    // The instances of track 0 come first in the row, at 0 to 2, with the other track's at 3.
    // Dropping them from the last down keeps the remaining indices valid for a listener that
    // follows along, and the row reports its new size once, at the end.
    EXPECT_EQ (recorder.take(), "select g/-; drop 2; drop 1; drop 0; resized");
    EXPECT_EQ (list().getSelectedGroup(), &group);
    EXPECT_EQ (list().getRow (0)->getReferrers().size(), 1u);

    model->getUndoManager().undo();
    EXPECT_EQ (list().getRow (0)->getReferrers().size(), 4u);
}
