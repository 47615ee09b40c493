/*
 * Checks how a track keeps its group references sorted, edits and undoes them, and moves between
 * projects. Reference 0 is the main one, bound to the track's own main group, and the others are
 * numbered from 1, while the project's library groups are numbered from 0. Edits follow a fixed
 * path: beginGroupReferenceEdit, direct writes to the reference, then finishGroupReferenceEdit,
 * which re-sorts, posts events and records an undo step. Several tests remove objects and undo
 * that, so they fetch the reference or group again from its owner.
 */
#include "model/tests/ProjectTestSupport.h"

#include <gtest/gtest.h>

using namespace project_test;
using test_document::EventLog;

namespace
{
// The default track of a project with further references at the given onsets and lengths.
struct TrackFixture : UndoableProject
{
    // Each placement gets a library group of its own, named after the number of groups before it,
    // so the first is "g0" and has index 0 while its reference has index 1.
    explicit TrackFixture (std::initializer_list<std::pair<int64_t, int64_t>> placements = {})
    {
        for (const auto& [onset, length] : placements)
        {
            auto& group = addLibraryGroup (project, "g" + juce::String (project.getNumNoteGroups()), length);
            // Index 0 is no real choice of place: the list is ordered by onset, and the reference
            // goes where its onset belongs.
            track.addGroupReference (placeAt (group, onset), 0, false);
        }
    }

    std::vector<int64_t> onsets() const
    {
        std::vector<int64_t> result;
        // Counting starts at 1 to leave out the main reference.
        for (int n = 1; n <= track.getNumGroupReferences(); ++n)
            result.push_back (track.getGroupReference (n)->blickOffset);
        return result;
    }

    // As a member initializer this runs after the base has built the project and before the
    // constructor body, which already uses track.
    Track& track = *project.getTrack (0);
};

using ReferenceIndexLog = EventLog<Track::EventGroupReferenceIndexChange, std::pair<int, int>>;
ReferenceIndexLog makeReferenceIndexLog()
{
    return ReferenceIndexLog ([] (const auto& e) { return std::make_pair ((int) e.oldIndex, (int) e.newIndex); });
}
} // namespace

TEST (Track, AnEqualReferenceIsInsertedRightAfterItsTwin)
{
    TrackFixture fixture ({ { 0, 10 }, { 100, 5 }, { 200, 5 } });
    auto& group = addLibraryGroup (fixture.project, "twin", 5);
    auto reference = placeAt (group, 100);
    // The plain pointer is taken before ownership moves to the track, so the test can recognise
    // the object in the list.
    auto* inserted = reference.get();

    // The twin with onset 100 and length 5 is number 2, so the new reference becomes 3 and the one
    // at 200 moves up to 4.
    EXPECT_EQ (fixture.track.addGroupReference (std::move (reference), 0, false), 3);
    EXPECT_EQ (fixture.track.getGroupReference (3), inserted);
    EXPECT_EQ (inserted->getIndexInParent(), 3);
}

TEST (Track, AnIndexBeyondTheListIsRecordedWhereTheReferenceWent)
{
    TrackFixture fixture ({ { 0, 10 } });
    auto& group = addLibraryGroup (fixture.project, "late", 5);

    // The requested index 9 becomes 2, behind the reference at 0. The undo step must hold that 2,
    // or it would not find the reference to remove.
    EXPECT_EQ (fixture.track.addGroupReference (placeAt (group, 50), 9, true), 2);
    ASSERT_TRUE (fixture.undoManager.undo());
    EXPECT_EQ (fixture.track.getNumGroupReferences(), 1);
}

TEST (Track, ADragPastANeighbourResortsAndUndoes)
{
    TrackFixture fixture ({ { 0, 10 }, { 100, 10 }, { 200, 10 } });
    auto indexChanges = makeReferenceIndexLog();
    EventLog<NoteGroupReference::EventReposition, bool> repositions ([] (const auto& e) { return e.isFinal; });

    fixture.track.beginGroupReferenceEdit (1);
    auto* dragged = fixture.track.getGroupReference (1);
    dragged->blickOffset = 150;
    EXPECT_EQ (dragged->getOnset(), 0); // the committed position while the edit is open
    EXPECT_EQ (fixture.track.getOpenEditCount(), 1);

    // The new onset 150 lies between 100 and 200, so the dragged reference goes from index 1 to 2.
    EXPECT_EQ (fixture.track.finishGroupReferenceEdit (1, -1, true), 2);
    EXPECT_EQ (fixture.onsets(), (std::vector<int64_t> { 100, 150, 200 }));
    // One index change is posted, for the dragged reference; the neighbour that slid from 2 to 1
    // gets none.
    EXPECT_EQ (indexChanges.records, (std::vector<std::pair<int, int>> { { 1, 2 } }));
    EXPECT_EQ (repositions.records, (std::vector<bool> { true }));
    EXPECT_EQ (fixture.track.getOpenEditCount(), 0);
    EXPECT_FALSE (dragged->isBeingEdited);

    ASSERT_TRUE (fixture.undoManager.undo());
    EXPECT_EQ (fixture.onsets(), (std::vector<int64_t> { 0, 100, 200 }));
    ASSERT_TRUE (fixture.undoManager.redo());
    EXPECT_EQ (fixture.onsets(), (std::vector<int64_t> { 100, 150, 200 }));
}

TEST (Track, AnUnchangedEditPostsNothingAndRecordsNoStep)
{
    TrackFixture fixture ({ { 0, 10 } });
    EventLog<NoteGroupReference::EventReposition> repositions;
    EventLog<NoteGroupReference::EventVoiceChange> voiceChanges;

    fixture.track.beginGroupReferenceEdit (1);
    fixture.track.finishGroupReferenceEdit (1, -1, true);
    // The same rule is checked for the main reference, which is edited through index 0.
    fixture.track.beginGroupReferenceEdit (0);
    fixture.track.finishGroupReferenceEdit (0, -1, true);

    EXPECT_TRUE (repositions.records.empty());
    EXPECT_TRUE (voiceChanges.records.empty());
    EXPECT_FALSE (fixture.undoManager.canUndo());
}

TEST (Track, AVoiceEditOfTheMainReferenceUndoes)
{
    TrackFixture fixture;
    auto& main = fixture.track.mainRef;
    EventLog<NoteGroupReference::EventVoiceChange, std::pair<bool, bool>> voiceChanges (
        [] (const auto& e) { return std::make_pair (e.affectsInstantPitch, e.isFinal); });

    fixture.track.beginGroupReferenceEdit (0);
    main.voice.dF0VbrMod = 0.5f;
    EXPECT_TRUE (main.hasPendingVoiceChange());
    fixture.track.finishGroupReferenceEdit (0, -1, true);
    // The pair says that the vibrato change affects the instant pitch and that the event is final.
    EXPECT_EQ (voiceChanges.records, (std::vector<std::pair<bool, bool>> { { true, true } }));
    EXPECT_TRUE (main.isMain);

    ASSERT_TRUE (fixture.undoManager.undo());
    // NaN marks the value as not set, and since NaN equals nothing, not even itself, the test
    // needs isnan.
    EXPECT_TRUE (std::isnan (main.voice.dF0VbrMod));
    EXPECT_TRUE (main.isMain);
    // Undo must restore the voice without turning the main reference into an ordinary one or
    // detaching it from the main group.
    EXPECT_EQ (main.getTarget(), &fixture.track.mainGroup);
}

TEST (Track, AttributesPostAndRecordAsTheyAreSet)
{
    TrackFixture fixture;
    EventLog<Track::EventAttributeChange> changes;

    // Setting the same name still posts and records, unlike setRenderEnabled below, which ignores
    // an unchanged value.
    fixture.track.setName (fixture.track.name, true);
    EXPECT_EQ (changes.records.size(), 1u);
    EXPECT_TRUE (fixture.undoManager.canUndo());

    fixture.track.setRenderEnabled (fixture.track.renderEnabled);
    EXPECT_EQ (changes.records.size(), 1u);

    // Without a new transaction the undo would take back the name step as well.
    fixture.undoManager.beginNewTransaction();
    fixture.track.setDisplayColor (0x11223344, true);
    ASSERT_TRUE (fixture.undoManager.undo());
    // This is the colour the track had before the change.
    EXPECT_EQ ((uint32_t) fixture.track.dispColor, 0xff7db235u);
}

TEST (Track, RemovingAReferencePostsItsFormerIdentityAndUndoesByUuid)
{
    TrackFixture fixture ({ { 0, 10 }, { 100, 10 } });
    // After the removal this pointer serves as an identity to compare with the event and is not
    // dereferenced.
    auto* doomed = fixture.track.getGroupReference (2);
    EventLog<Track::EventAddRemoveGroupReference, std::pair<int, const void*>> removals (
        [] (const auto& e) { return std::make_pair ((int) e.index, e.removedReference); });

    fixture.track.removeGroupReference (2, true);
    EXPECT_EQ (removals.records, (std::vector<std::pair<int, const void*>> { { 2, doomed } }));

    ASSERT_TRUE (fixture.undoManager.undo());
    ASSERT_EQ (fixture.track.getNumGroupReferences(), 2);
    // The restored reference 2 must point to the group of the second placement, which is library
    // group 1.
    EXPECT_EQ (fixture.track.getGroupReference (2)->getTarget(), fixture.project.getNoteGroup (1));
}

TEST (Track, ACopyFollowsTheGroupsOfTheProjectItJoins)
{
    TrackFixture source ({ { 0, 10 } });
    source.track.mainGroup.addNote (makeNote (0, 480), -1, false);
    auto copy = std::make_unique<Track> (source.track);
    EXPECT_EQ (copy->getGroupReference (1)->getTarget(), source.project.getNoteGroup (0));
    // The main reference of a copy has to follow the copy's own main group; pointing at the
    // source's group would tie the two tracks together.
    EXPECT_EQ (copy->mainRef.getTarget(), &copy->mainGroup);
    EXPECT_EQ (copy->mainRef.groupID, copy->mainGroup.getUuid());
    EXPECT_EQ (copy->mainGroup.getNumNotes(), 1);

    Project other;
    auto& twin = *other.getNoteGroup (other.addNoteGroup (std::make_unique<NoteGroup> (*source.project.getNoteGroup (0)), -1, false));
    // The group is matched by uuid, so the twin takes over the original's id before the track
    // joins.
    twin.loadUuid (source.project.getNoteGroup (0)->getUuid());
    auto* joined = other.getTrack (other.addTrack (std::move (copy), -1, false));
    EXPECT_EQ (joined->getGroupReference (1)->getTarget(), &twin);

    // In a project without the group the reference is left without one, never pointing elsewhere.
    Project without;
    auto* orphan = without.getTrack (without.addTrack (std::make_unique<Track> (source.track), -1, false));
    EXPECT_EQ (orphan->getGroupReference (1)->getTarget(), nullptr);
}

TEST (Track, MergingAReferenceCombinesNotesAndCurvesIntoTheMainGroup)
{
    TrackFixture fixture;
    auto& group = addLibraryGroup (fixture.project, "verse", 480);
    // The two parameters combine differently: loudness adds, 3 + 1 = 4, while the vibrato envelope
    // multiplies, 0.5 * 2 = 1. The main group's points lie at 0 and their values still hold at
    // 1000.
    group.getParameter ({ ParameterType::loudness, {} })->addPoint (0, 3.0f, false);
    group.getParameter ({ ParameterType::vibratoEnv, {} })->addPoint (0, 0.5f, false);
    group.addVocalMode (std::make_unique<Automation> (ParameterType { ParameterType::vocalMode, "soft" }), -1, false);

    auto& main = fixture.track.mainGroup;
    main.getParameter ({ ParameterType::loudness, {} })->addPoint (0, 1.0f, false);
    main.getParameter ({ ParameterType::vibratoEnv, {} })->addPoint (0, 2.0f, false);

    auto reference = placeAt (group, 1000);
    // The offset is written into the merged notes, which is why pitch 62 is expected below, just
    // as onset 0 becomes 1000.
    reference->pitchOffset = 2;
    fixture.track.addGroupReference (std::move (reference), 0, false);
    fixture.track.mergeGroupReferenceIntoMainGroup (1);

    ASSERT_EQ (main.getNumNotes(), 1);
    EXPECT_EQ (main.getNote (0)->onset, 1000);
    EXPECT_EQ (main.getNote (0)->pitch, 62);
    EXPECT_EQ (main.getParameter ({ ParameterType::loudness, {} })->getPoints().at (1000), 4.0f);
    EXPECT_EQ (main.getParameter ({ ParameterType::vibratoEnv, {} })->getPoints().at (1000), 1.0f);
    EXPECT_NE (main.getVocalMode ("soft"), nullptr);
    EXPECT_EQ (fixture.track.getNumGroupReferences(), 0);
    // The library group stays in the project although its last reference is gone.
    EXPECT_EQ (fixture.project.getNumNoteGroups(), 1);

    // One undo takes back the notes and brings the reference back, so the merge forms a single
    // step.
    ASSERT_TRUE (fixture.undoManager.undo());
    EXPECT_EQ (main.getNumNotes(), 0);
    EXPECT_EQ (fixture.track.getNumGroupReferences(), 1);
}

TEST (Track, SplittingGivesTheReferenceACopyOfItsGroup)
{
    TrackFixture fixture ({ { 100, 10 }, { 200, 10 } });
    auto* shared = fixture.project.getNoteGroup (0);
    // A second reference to the first group makes it shared; with onset 300 it becomes number 3.
    fixture.track.addGroupReference (placeAt (*shared, 300), 0, false);
    EXPECT_FALSE (shared->hasSingleReference());

    fixture.track.splitGroupReferenceToNewGroup (3, {});
    ASSERT_EQ (fixture.project.getNumNoteGroups(), 3);
    auto* split = fixture.project.getNoteGroup (2);
    // The copy is appended after the two existing groups and takes the source's name with an
    // asterisk.
    EXPECT_EQ (split->getName(), "g0*");
    EXPECT_EQ (fixture.track.getGroupReference (3)->getTarget(), split);
    EXPECT_EQ (fixture.track.getGroupReference (3)->blickOffset, 300);
    // Moving reference 3 to the copy leaves the original group with the reference at 100.
    EXPECT_TRUE (shared->hasSingleReference());
}

TEST (Track, UndoingAnEditAfterItsGroupCameBackFindsTheRestoredGroup)
{
    TrackFixture fixture ({ { 0, 10 } });
    fixture.track.beginGroupReferenceEdit (1);
    fixture.track.getGroupReference (1)->blickOffset = 500;
    fixture.track.finishGroupReferenceEdit (1, -1, true);
    // The edit and the removal need separate steps, because the test undoes them one after the
    // other.
    fixture.undoManager.beginNewTransaction();
    fixture.project.removeNoteGroup (0, true);

    ASSERT_TRUE (fixture.undoManager.undo()); // the group and its reference come back as new objects
    ASSERT_TRUE (fixture.undoManager.undo()); // the edit is undone on the restored reference
    // The reference is fetched anew, since the object edited above was destroyed with the removal.
    auto* reference = fixture.track.getGroupReference (1);
    EXPECT_EQ (reference->blickOffset, 0);
    EXPECT_EQ (reference->getTarget(), fixture.project.getNoteGroup (0));
    // The length comes from the target group, so it also shows that the reference is attached to
    // the restored group.
    EXPECT_EQ (reference->getDuration(), 10);
}
