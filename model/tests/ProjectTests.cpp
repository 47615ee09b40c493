/*
 * Checks that a project keeps its tracks, library groups and display orders consistent through
 * additions, removals, moves, undo and copying, and that its render settings resolve to the right
 * folder. The undo tests prepare their state with a last argument of false and make the change
 * under test with true. JUCE's undo manager adds actions to the current transaction until a new
 * one is begun, so undoable preparation would be reverted by the same undo as the change. Event
 * logs are likewise created after any preparation, so their records hold just the events of the
 * step being checked.
 */
#include "model/tests/ProjectTestSupport.h"

#include <gtest/gtest.h>

using namespace project_test;
using test_document::EventLog;

namespace
{
// Names by track index, not by shown order, which is a separate number on each track (see
// getDisplayOrders).
std::vector<juce::String> trackNames (const Project& project)
{
    std::vector<juce::String> names;
    for (int i = 0; i < project.getNumTracks(); ++i)
        names.push_back (project.getTrack (i)->name);
    return names;
}

std::vector<juce::String> libraryNames (const Project& project)
{
    std::vector<juce::String> names;
    for (int i = 0; i < project.getNumNoteGroups(); ++i)
        names.push_back (project.getNoteGroup (i)->getName());
    return names;
}
} // namespace

TEST (Project, ANewProjectHasOneTrackAndTheDefaultSettings)
{
    const Project project;
    ASSERT_EQ (project.getNumTracks(), 1);
    const auto& track = *project.getTrack (0);
    EXPECT_EQ (track.name, "Unnamed Track");
    // dispColor holds ARGB in a signed integer; an opaque colour has its top bit set and reads as
    // negative, hence the cast.
    EXPECT_EQ ((uint32_t) track.dispColor, 0xff7db235u);
    EXPECT_EQ (track.dispOrder, 0);
    EXPECT_EQ (track.getParent(), &project);
    EXPECT_EQ (project.getNumNoteGroups(), 0);

    const auto& axis = project.getTimeAxis();
    ASSERT_EQ (axis.getTempoMarks().size(), 1u);
    EXPECT_EQ (axis.getTempoMarks()[0].bpm, 120.0);
    ASSERT_EQ (axis.getMeasureMarks().size(), 1u);
    EXPECT_EQ (axis.getMeasureMarks()[0].numerator, 4);
    EXPECT_EQ (axis.getParent(), &project);

    const auto& config = project.getRenderConfig();
    EXPECT_EQ (config.destination, "./");
    EXPECT_EQ (config.filename, "untitled");
    EXPECT_EQ (config.numChannels, 1);
    EXPECT_EQ (config.aspirationFormat, 0);
    EXPECT_EQ (config.bitDepth, 16);
    EXPECT_EQ (config.sampleRate, 44100);
    EXPECT_TRUE (config.exportMixDown);
    EXPECT_FALSE (config.exportPitch);
    EXPECT_TRUE (project.instantModeEnabled);
    EXPECT_TRUE (project.filePath.isEmpty());
}

TEST (Project, ANewTrackGetsAUniqueNameAndIsShownLast)
{
    UndoableProject fixture;
    auto& project = fixture.project;
    EventLog<Project::EventAddRemoveTrack, std::pair<int, int>> added ([] (const auto& e) { return std::make_pair ((int) e.index, (int) e.displayOrder); });

    EXPECT_EQ (project.addTrack (std::make_unique<Track>(), -1, true), 1);
    // Both tracks start out with the same default name, so the added one gets a number appended.
    EXPECT_EQ (trackNames (project), (std::vector<juce::String> { "Unnamed Track", "Unnamed Track 1" }));
    EXPECT_EQ (project.getDisplayOrders(), (std::vector<int32_t> { 0, 1 }));
    // The event carries -1 as display order although the track ends up at 1, so a listener that
    // needs the final order has to read it from the project.
    EXPECT_EQ (added.records, (std::vector<std::pair<int, int>> { { 1, -1 } }));
    EXPECT_EQ (project.getTrack (1)->getParent(), &project);

    ASSERT_TRUE (fixture.undoManager.undo());
    EXPECT_EQ (project.getNumTracks(), 1);
}

TEST (Project, TrackColoursAvoidTheHuesInUse)
{
    Project project;
    for (const auto argb : { 0xff4794cbu, 0xffd14f5bu, 0xffd6bc43u })
    {
        auto track = std::make_unique<Track>();
        track->dispColor = (int32_t) argb;
        project.addTrack (std::move (track), -1, false);
    }

    // The lowest hue (yellow) plus 0.2 lies within 0.1 of green, so green's hue plus 0.2 is taken.
    const auto colour = project.pickTrackColour();
    // Worked hues: yellow 0.137, the default track's green 0.237, blue 0.569, red 0.985. Yellow
    // gives 0.337, which is just under 0.1 from green; green gives 0.437, which is 0.132 from blue
    // and so is free. The tolerance covers the rounding of a colour to eight bits a channel.
    EXPECT_NEAR (colour.getHue(), juce::Colour (0xff7db235).getHue() + 0.2f, 1.0e-3);
    EXPECT_NEAR (colour.getSaturation(), juce::Colour (0xff7db235).getSaturation(), 1.0e-3);
    EXPECT_EQ (colour.getAlpha(), 0xff);

    auto black = std::make_unique<Track>();
    // A track added with no colour set gets the one picked above. The pick has to be read before
    // this call, because the new track's hue then counts among those in use. Index 4 follows the
    // default track and the three coloured ones.
    project.addTrack (std::move (black), -1, false);
    EXPECT_EQ ((uint32_t) project.getTrack (4)->dispColor, colour.getARGB());
}

TEST (Project, RemovingATrackRenumbersAfterTheEventAndUndoRestoresItsPlace)
{
    UndoableProject fixture;
    auto& project = fixture.project;
    project.addTrack (std::make_unique<Track>(), -1, false);
    project.addTrack (std::make_unique<Track>(), -1, false);
    project.setTrackDisplayOrder (2, 0, false); // shown order: track 2, track 0, track 1
    ASSERT_EQ (project.getDisplayOrders(), (std::vector<int32_t> { 1, 2, 0 }));

    EventLog<Project::EventAddRemoveTrack, int> removed ([] (const auto& e) { return (int) e.displayOrder; });
    project.removeTrack (0, true);
    // Track 0 held order 1 and the event still reports it. The two tracks left hold { 2, 0 }, and
    // closing the gap makes that { 1, 0 }; undo has to reopen the gap as well as put the track
    // back.
    EXPECT_EQ (removed.records, (std::vector<int> { 1 }));
    EXPECT_EQ (project.getDisplayOrders(), (std::vector<int32_t> { 1, 0 }));

    ASSERT_TRUE (fixture.undoManager.undo());
    EXPECT_EQ (trackNames (project)[0], "Unnamed Track");
    EXPECT_EQ (project.getDisplayOrders(), (std::vector<int32_t> { 1, 2, 0 }));
}

TEST (Project, DisplayOrderChangesRecordOnlyRealMoves)
{
    UndoableProject fixture;
    auto& project = fixture.project;
    project.addTrack (std::make_unique<Track>(), -1, false);
    project.addTrack (std::make_unique<Track>(), -1, false);
    EventLog<Project::EventDisplayOrderUpdate> updates;

    // Track 1 is already shown at 1, so the call must neither send an event nor leave an undo step
    // that would appear to do nothing.
    project.setTrackDisplayOrder (1, 1, true);
    EXPECT_TRUE (updates.records.empty());
    EXPECT_FALSE (fixture.undoManager.canUndo());

    // An order past the end is taken as the last place: track 0 goes to 2, and the two tracks
    // behind it each move up by one.
    project.setTrackDisplayOrder (0, 10, true);
    EXPECT_EQ (project.getDisplayOrders(), (std::vector<int32_t> { 2, 0, 1 }));
    ASSERT_TRUE (fixture.undoManager.undo());
    EXPECT_EQ (project.getDisplayOrders(), (std::vector<int32_t> { 0, 1, 2 }));
}

TEST (Project, RenumberingKeepsTiesAndSkipsAfterThem)
{
    struct Case
    {
        std::vector<int32_t> before, after;
    };
    // A track's new order is the number of tracks with a smaller one. In { 5, 3, 5 } the 3 has
    // none below it and each 5 has one, giving { 1, 0, 1 }. In { -1, -1, 0 } the last track has
    // two below it, so it gets 2 and order 1 stays unused.
    for (const auto& c : { Case { { 5, 3, 5 }, { 1, 0, 1 } }, Case { { -1, -1, 0 }, { 0, 0, 2 } } })
    {
        Project project;
        project.addTrack (std::make_unique<Track>(), -1, false);
        project.addTrack (std::make_unique<Track>(), -1, false);
        project.setDisplayOrders (c.before);
        project.normalizeDisplayOrders();
        EXPECT_EQ (project.getDisplayOrders(), c.after);
    }
}

TEST (Project, RemovingALibraryGroupRemovesItsReferencesInOneUndoStep)
{
    UndoableProject fixture;
    auto& project = fixture.project;
    project.addTrack (std::make_unique<Track>(), -1, false);
    auto& chorus = addLibraryGroup (project, "chorus", 100);
    // The id is copied out before the removal, so that the group found after undo can be compared
    // without going through the old reference.
    const auto uuid = chorus.getUuid();
    auto& first = *project.getTrack (0);
    auto& second = *project.getTrack (1);
    first.addGroupReference (placeAt (chorus, 0), 0, false);
    first.addGroupReference (placeAt (chorus, 500), 0, false);
    second.addGroupReference (placeAt (chorus, 200), 0, false);

    project.removeNoteGroup (0, true);
    // Removing the group must also clear the references to it in both tracks, or they would be
    // left with a target that is no longer in the library.
    EXPECT_EQ (project.getNumNoteGroups(), 0);
    EXPECT_EQ (first.getNumGroupReferences() + second.getNumGroupReferences(), 0);

    ASSERT_TRUE (fixture.undoManager.undo());
    ASSERT_EQ (project.getNumNoteGroups(), 1);
    auto* restored = project.getNoteGroup (0);
    EXPECT_EQ (restored->getUuid(), uuid);
    // One undo brings back the group and all three references. The references are read from index
    // 1, so the last of two is at 2, and their targets must be the very object the library holds
    // again, not an equal copy.
    ASSERT_EQ (first.getNumGroupReferences(), 2);
    ASSERT_EQ (second.getNumGroupReferences(), 1);
    EXPECT_EQ (first.getGroupReference (2)->getTarget(), restored);
    EXPECT_EQ (second.getGroupReference (1)->getTarget(), restored);
}

TEST (Project, MovingAGroupPastTheEndPutsItLastAndUndoMovesItBack)
{
    UndoableProject fixture;
    auto& project = fixture.project;
    for (const auto* name : { "a", "b", "c" })
        addLibraryGroup (project, name, 0);
    EventLog<Project::EventNoteGroupIndexChange, std::pair<int, int>> moves ([] (const auto& e) { return std::make_pair ((int) e.from, (int) e.to); });

    project.moveNoteGroup (0, 10, true);
    EXPECT_EQ (libraryNames (project), (std::vector<juce::String> { "b", "c", "a" }));
    // The event passes on the requested index 10, not the index 2 where the group lands. Undo has
    // to start from the real place to bring "a" back to the front.
    EXPECT_EQ (moves.records, (std::vector<std::pair<int, int>> { { 0, 10 } }));

    ASSERT_TRUE (fixture.undoManager.undo());
    EXPECT_EQ (libraryNames (project), (std::vector<juce::String> { "a", "b", "c" }));
    ASSERT_TRUE (fixture.undoManager.redo());
    EXPECT_EQ (libraryNames (project), (std::vector<juce::String> { "b", "c", "a" }));
}

TEST (Project, ACopyIsANewDocumentWithTheSameGroups)
{
    Project source;
    source.filePath = "/songs/a.qlp";
    auto& verse = addLibraryGroup (source, "verse", 100);
    auto& track = *source.getTrack (0);
    track.addGroupReference (placeAt (verse, 0), 0, false);
    // This group is not in the library, so the copy has nothing to point its reference at and
    // drops it: the source track has two references, the copied one has one. Being declared after
    // source, the group is also destroyed before it, which is why the reference is removed by hand
    // at the end.
    auto orphanGroup = std::make_unique<NoteGroup> ("orphan");
    track.addGroupReference (placeAt (*orphanGroup, 50), 0, false);

    Project copy (source);
    EXPECT_NE (copy.getId(), source.getId());
    EXPECT_EQ (copy.filePath, source.filePath);
    ASSERT_EQ (copy.getNumNoteGroups(), 1);
    EXPECT_EQ (copy.getNoteGroup (0)->getUuid(), verse.getUuid());
    EXPECT_NE (copy.getNoteGroup (0), &verse);

    const auto& copiedTrack = *copy.getTrack (0);
    ASSERT_EQ (copiedTrack.getNumGroupReferences(), 1);
    // The reference must be redirected to the copy's own group. Matching ids alone would not show
    // this, since both verses have the same one.
    EXPECT_EQ (copiedTrack.getGroupReference (1)->getTarget(), copy.getNoteGroup (0));
    EXPECT_EQ (copiedTrack.getParent(), &copy);
    EXPECT_EQ (copy.getTimeAxis().getParent(), &copy);
    EXPECT_EQ (copy.getRenderConfig().getParent(), &copy);

    // The copied groups search and change on their own.
    auto& copiedVerse = *copy.getNoteGroup (0);
    EXPECT_EQ (copiedVerse.findNotesAt (50), std::vector<int> { 0 });
    EXPECT_EQ (copiedVerse.readNote (0)->duration, 100);
    // Copies share notes until they are edited, so a note handed out for changing must belong to
    // the copied group and not to the source's.
    EXPECT_EQ (copiedVerse.getNote (0)->getParent(), &copiedVerse);
    copiedVerse.addNote (makeNote (200, 100), -1, false);
    copiedVerse.removeNote (0, false);
    // The added note spans 200 to 300 and moves to index 0 once the first is removed, so a search
    // at 250 must give the new index. The source still finds its own note at 50.
    EXPECT_EQ (copiedVerse.findNotesAt (250), std::vector<int> { 0 });
    EXPECT_EQ (verse.getNumNotes(), 1);
    EXPECT_EQ (verse.findNotesAt (50), std::vector<int> { 0 });

    track.removeGroupReference (2, false); // before the orphan's group goes
}

TEST (Project, DestinationFolderIsRelativeToTheProjectFile)
{
    Project project;
    project.filePath = "/home/u/songs/a.qlp";
    auto& config = project.getRenderConfig();
    // The default destination "./" is resolved against the folder of the project file, not the
    // working directory of the process.
    EXPECT_EQ (config.getDestinationFolder(), juce::File ("/home/u/songs"));

    config.setDestinationFolder (juce::File ("/home/u/songs/out"));
    // A folder below the project's own is stored as a relative path, so it still resolves if the
    // project folder is moved. An absolute destination, as set below, is used as it stands.
    EXPECT_EQ (config.destination, "out");
    EXPECT_EQ (config.getDestinationFolder(), juce::File ("/home/u/songs/out"));

    config.destination = "/tmp/bounces";
    EXPECT_EQ (config.getDestinationFolder(), juce::File ("/tmp/bounces"));
}
