/*
 * Checks that copied notes, curve points and group references land at the right time when pasted,
 * and are skipped or refused where the target cannot take them. Each test builds a Scene, selects
 * something in its project and copies that into a clipboard; the paste options then pick a mode
 * and a time. Notes are held in track time: the offset of the placed group is added at the copy
 * and taken off again when the paste goes into that reference. Undo is checked along the way,
 * since a paste has to come back out in one step and a refused one must leave no step behind.
 */
#include "editing/ArrangementSelectionState.h"
#include "editing/TrackInnerSelectionState.h"
#include "model/ProjectBounds.h"
#include "model/tests/ProjectTestSupport.h"
#include "model/tests/TestDocument.h"

#include <gtest/gtest.h>

using namespace project_test;

namespace
{
constexpr int64_t Q = Blicks::perQuarter;
using Options = Clipboard::PasteOptions;

// Onsets come in the group's own time and in the order the group holds its notes, so comparing the
// whole list also checks that pasted notes were sorted in among those already there.
std::vector<int64_t> onsetsOf (const NoteGroup& group)
{
    std::vector<int64_t> onsets;
    for (int i = 0; i < group.getNumNotes(); ++i)
        onsets.push_back (group.getNote (i)->onset);
    return onsets;
}

// A project whose first track places a library group at 4 quarters; the group holds notes at
// 6 and 8 quarters and a few points of its loudness curve.
struct Scene
{
    Scene()
    {
        // With 0 as the last argument the group starts without notes, so the two added below are
        // its only ones. Nothing done in this constructor may enter the undo history: the bounds
        // test expects an empty history after a refused paste.
        auto& group = addLibraryGroup (project(), "verse", 0);
        group.addNote (makeNote (6 * Q, Q), -1, false);
        group.addNote (makeNote (8 * Q, Q), -1, false);
        group.getParameter ({ ParameterType::loudness, {} })->addPoint (6 * Q, -3.0f, false);
        auto placed = placeAt (group, 4 * Q);
        // Taken before the move, because the track owns the reference from then on and the tests
        // keep reaching it through this pointer.
        reference = placed.get();
        track().addGroupReference (std::move (placed), 0, false);
        selection.setCurrentReference (reference);
    }

    Project& project() { return document.project; }
    Track& track() { return *project().getTrack (0); }
    NoteGroup& verse() { return *reference->getTarget(); }

    // Copies both notes of the verse, then clears the selection, so that notes found selected
    // after a paste are the pasted ones. Passing false for hasOrigin makes a copy that does not
    // know where the view stood.
    void copyNotes (int64_t origin = 0, bool hasOrigin = true)
    {
        for (int i = 0; i < verse().getNumNotes(); ++i)
            selection.selectNote (verse().getNote (i));
        clipboard.copyFromTrackSelection (selection, origin, hasOrigin);
        selection.clearAll (false);
    }

    // Declared first and so destroyed last: the reference and the selected notes point into this
    // project.
    UndoableProject document;
    NoteGroupReference* reference = nullptr;
    TrackInnerSelectionState selection;
    Clipboard clipboard;
};
} // namespace

TEST (Clipboard, CopiedNotesKeepTrackTimeAndPasteAsOneUndoStep)
{
    Scene scene;
    scene.copyNotes();
    ASSERT_EQ (scene.clipboard.getNotes().size(), 2u);
    // The group sits at 4 quarters, so its notes at 6 and 8 are held as 10 and 12.
    EXPECT_EQ (scene.clipboard.getNotes()[0].onset, 10 * Q);
    EXPECT_EQ (scene.clipboard.getNotes()[1].onset, 12 * Q);

    Options options;
    // This mode moves the earliest copied note to the given time and keeps the spacing: 10 goes to
    // 20, a shift of 10, which takes 12 to 22.
    options.mode = Options::earliestAtTime;
    options.time = 20 * Q;
    EXPECT_TRUE (scene.clipboard.pasteIntoTrack (scene.track(), options, &scene.selection));
    EXPECT_EQ (onsetsOf (scene.track().mainGroup), (std::vector<int64_t> { 20 * Q, 22 * Q }));
    EXPECT_EQ (scene.selection.getSelectedNotes().size(), 2u);

    // No undo record was opened by the test, so the paste must have opened its own, and one undo
    // has to remove both notes.
    scene.document.undoManager.undo();
    EXPECT_EQ (scene.track().mainGroup.getNumNotes(), 0);
}

TEST (Clipboard, PasteModesPlaceTheContent)
{
    struct Case
    {
        const char* what;
        int32_t mode;
        int64_t time;
        bool hasOrigin;
        bool intoReference; // else into the track's main group
        // Everything the target group holds after the paste, in that group's time. For the
        // reference this includes the two notes that were there before.
        std::vector<int64_t> onsets;
    };
    // The copied notes stand at 10 and 12 quarters of track time. An origin of 0 and a view at 8
    // shift them by 8 to 18 and 20. A shift of -30 would put the first at -20, so it stops at 0
    // and the second keeps its distance at 2. Inside the reference, track time 0 is -4, which is
    // why the last case expects negative onsets.
    const Case cases[] = {
        { "relative to the view scrolled right by 8 quarters", Options::keepRelativeToVisibleRange, 8 * Q, true, false, { 18 * Q, 20 * Q } },
        { "relative without a copy origin shifts by the time", Options::keepRelativeToVisibleRange, Q, false, false, { 11 * Q, 13 * Q } },
        { "shift 0 into the reference puts them back", Options::shiftByTime, 0, true, true, { 6 * Q, 6 * Q, 8 * Q, 8 * Q } },
        { "never before the track's start", Options::shiftByTime, -30 * Q, true, false, { 0, 2 * Q } },
        { "into a reference, never before the track's start", Options::shiftByTime, -30 * Q, true, true, { -4 * Q, -2 * Q, 6 * Q, 8 * Q } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new scene for each case, since a paste changes the group that the next case would
        // read.
        Scene scene;
        scene.copyNotes (0, c.hasOrigin);
        Options options;
        options.mode = c.mode;
        options.time = c.time;
        if (c.intoReference)
        {
            EXPECT_TRUE (scene.clipboard.pasteIntoGroup (*scene.reference, options, &scene.selection));
            EXPECT_EQ (onsetsOf (scene.verse()), c.onsets);
        }
        else
        {
            EXPECT_TRUE (scene.clipboard.pasteIntoTrack (scene.track(), options, &scene.selection));
            EXPECT_EQ (onsetsOf (scene.track().mainGroup), c.onsets);
        }
    }
}

TEST (Clipboard, PointsGoToTheVocalModeThePanelShows)
{
    Scene scene;
    auto soft = std::make_unique<Automation> (ParameterType { ParameterType::vocalMode, "soft" }, &scene.verse());
    soft->addPoint (6 * Q, 40.0f, false);
    scene.verse().addVocalMode (std::move (soft), -1, false);

    // Points are selected by their time in the group, here the single point of the soft curve at 6
    // quarters.
    scene.selection.selectPoints ({ ParameterType::vocalMode, "soft" }, { 6 * Q });
    scene.clipboard.copyFromTrackSelection (scene.selection, 0, true);
    scene.selection.clearAll (false);
    ASSERT_TRUE (scene.clipboard.hasParameterPoints());

    Options options;
    options.mode = Options::earliestAtTime;
    options.time = 2 * Q;
    // The target parameter stands for the curve the panel shows. The copied points come from
    // \"soft\" and have to end up in \"power\".
    options.hasTargetParameter = true;
    options.targetParameter = { ParameterType::vocalMode, "power" };
    // Opens a record just before the paste, so that the undo below takes back both the points and
    // the added vocal mode.
    scene.document.project.newUndoRecord();
    scene.clipboard.pasteIntoTrack (scene.track(), options, &scene.selection);

    // The main group lacked that vocal mode: the paste added it.
    const auto* power = scene.track().mainGroup.getVocalMode ("power");
    ASSERT_NE (power, nullptr);
    EXPECT_EQ (power->getAllPoints (false), (Automation::PointList { { 2 * Q, 40.0f } }));
    // The points are redirected, not duplicated: the mode they were copied from must not appear in
    // the target.
    EXPECT_EQ (scene.track().mainGroup.getVocalMode ("soft"), nullptr);
    scene.document.undoManager.undo();
    EXPECT_EQ (scene.track().mainGroup.getVocalMode ("power"), nullptr);

    // A loudness curve stays loudness whatever the panel shows.
    scene.selection.setCurrentReference (scene.reference);
    // The options still name \"power\" as the target and 2 quarters as the time, so the loudness
    // point at 6 moves to 2 but must stay in the loudness curve.
    scene.selection.selectPoints ({ ParameterType::loudness, {} }, { 6 * Q });
    scene.clipboard.copyFromTrackSelection (scene.selection, 0, true);
    scene.clipboard.pasteIntoTrack (scene.track(), options, nullptr);
    EXPECT_EQ (scene.track().mainGroup.getParameter ({ ParameterType::loudness, {} })->getAllPoints (false),
               (Automation::PointList { { 2 * Q, -3.0f } }));
}

TEST (Clipboard, ReferencesWhoseGroupOrTrackIsGoneAreSkipped)
{
    Scene scene;
    auto& chorus = addLibraryGroup (scene.project(), "chorus", Q);
    scene.track().addGroupReference (placeAt (chorus, 12 * Q), 0, false);

    ArrangementSelectionState arrangement;
    // Both placements lie on the first track, hence the two track indices of 0 below.
    arrangement.selectGroup (scene.reference);
    arrangement.selectGroup (scene.track().getGroupReference (2));
    scene.clipboard.copyFromArrangementSelection (arrangement, 0, true);
    ASSERT_EQ (scene.clipboard.getGroupReferences().size(), 2u);
    EXPECT_EQ (scene.clipboard.getTrackIndices(), (std::vector<int32_t> { 0, 0 }));
    arrangement.clearAll (false);

    scene.project().removeNoteGroup (1, false); // chorus and its reference
    Options options;
    options.time = 16 * Q;
    // False although one reference goes in: the result tells whether everything was pasted, and
    // the chorus could not be.
    EXPECT_FALSE (scene.clipboard.pasteIntoArrangement (scene.project(), options, &arrangement));
    ASSERT_EQ (scene.track().getNumGroupReferences(), 2);
    // The verse placement at 4 quarters moves by the paste time of 16 to 20. It joins the
    // original, which makes two references, and is the only one left selected.
    EXPECT_EQ (scene.track().getGroupReference (2)->blickOffset, 20 * Q);
    EXPECT_EQ (arrangement.getSelectedGroupReferences().size(), 1u);

    // A track that is now instrumental takes no references.
    scene.track().mainRef.isInstrumental = true;
    EXPECT_FALSE (scene.clipboard.pasteIntoArrangement (scene.project(), options, nullptr));
    EXPECT_EQ (scene.track().getNumGroupReferences(), 2);
}

TEST (Clipboard, PastedReferencesMoveWithThePasteTime)
{
    Scene scene;
    scene.selection.selectGroup (scene.reference);
    scene.clipboard.copyFromTrackSelection (scene.selection, 0, true);
    scene.selection.clearAll (false);

    Options options;
    options.time = 8 * Q;
    // The copy origin is 0, so the paste time is added to the offset: 4 + 8 = 12, while the
    // original stays at 4.
    EXPECT_TRUE (scene.clipboard.pasteIntoTrack (scene.track(), options, &scene.selection));
    std::vector<int64_t> offsets;
    // Placed references are numbered from 1, so the loop includes the count itself.
    for (int number = 1; number <= scene.track().getNumGroupReferences(); ++number)
        offsets.push_back (scene.track().getGroupReference (number)->blickOffset);
    std::sort (offsets.begin(), offsets.end());
    EXPECT_EQ (offsets, (std::vector<int64_t> { 4 * Q, 12 * Q }));
}

TEST (Clipboard, ACopyTellsThatTheContentChanged)
{
    Scene scene;
    // The clipboard under test sits in a holder document so that its events reach the log, which
    // must exist before the first copy.
    test_document::Holder<Clipboard> held;
    test_document::EventLog<Clipboard::EventContentChanged> changes;
    for (int i = 0; i < scene.verse().getNumNotes(); ++i)
        scene.selection.selectNote (scene.verse().getNote (i));
    held.child.copyFromTrackSelection (scene.selection, 0, true);
    EXPECT_EQ (changes.records.size(), 1u);
    ArrangementSelectionState arrangement;
    // Nothing is selected in this arrangement, yet the copy still announces a change.
    held.child.copyFromArrangementSelection (arrangement, 0, true);
    EXPECT_EQ (changes.records.size(), 2u);
}

TEST (Clipboard, APasteJoinsTheEditThatClearingTheSelectionFinished)
{
    Scene scene;
    scene.copyNotes();

    // An edit of a selected note is open when the paste comes.
    scene.project().newUndoRecord();
    auto* edited = scene.verse().getNote (0);
    // The paste replaces this selection, and clearing it finishes the open edit. Were the edit to
    // end up in a record of its own, the single undo below would take back only part of the work.
    scene.selection.selectNote (edited);
    scene.verse().beginNoteEdit (0);
    edited->pitch = 72;

    Options options;
    options.time = 20 * Q;
    options.mode = Options::earliestAtTime;
    EXPECT_TRUE (scene.clipboard.pasteIntoTrack (scene.track(), options, &scene.selection));
    ASSERT_EQ (scene.track().mainGroup.getNumNotes(), 2);
    EXPECT_EQ (edited->pitch, 72);

    // One undo removes the pasted notes and also returns the edited pitch from 72 to 60.
    scene.document.undoManager.undo();
    EXPECT_EQ (scene.track().mainGroup.getNumNotes(), 0);
    EXPECT_EQ (scene.verse().getNote (0)->pitch, 60);
}

// A paste that would make its group, or the project, hold more notes than a project may is
// refused whole; one that reaches the bound goes in.
TEST (Clipboard, APasteThatWouldCrossAProjectBoundChangesNothing)
{
    struct Target
    {
        const char* what;
        std::function<NoteGroup& (Scene&)> group;
        std::function<bool (Scene&)> paste;
    };
    const Target targets[] = {
        { "into the track", [] (Scene& s) -> NoteGroup& { return s.track().mainGroup; },
          [] (Scene& s) { return s.clipboard.pasteIntoTrack (s.track(), Options(), &s.selection); } },
        { "into a placed group", [] (Scene& s) -> NoteGroup& { return s.verse(); },
          [] (Scene& s) { return s.clipboard.pasteIntoGroup (*s.reference, Options(), &s.selection); } },
    };
    using ProjectBounds::Tense;
    // One limit and the means to reach it: how to count towards it, how to fill up to a given
    // count and how to free one place. The error is the text expected when a paste would cross it.
    struct Bound
    {
        const char* what;
        int64_t maximum;
        std::function<int64_t (Scene&, NoteGroup&)> count;
        std::function<void (Scene&, NoteGroup&, int64_t)> fillTo;
        std::function<void (Scene&, NoteGroup&)> makeRoomForOne;
        juce::String error;
    };
    // Shared by all the cases; the fill function below keeps a reference to it, so it has to
    // outlive the table.
    const NoteSupply supply;
    const Bound bounds[] = {
        { "the group's notes", ProjectBounds::maximumNotesPerGroup, [] (Scene&, NoteGroup& g) { return (int64_t) g.getNumNotes(); },
          [] (Scene&, NoteGroup& g, int64_t count) {
              while (g.getNumNotes() < count)
                  g.insertNoteSorted (makeNote ((g.getNumNotes() + 100) * Q, Q));
          },
          [] (Scene&, NoteGroup& g) { g.removeNote (g.getNumNotes() - 1, false); }, ProjectBounds::tooManyNotesInAGroup (Tense::wouldHold) },
        { "the project's notes", ProjectBounds::maximumNotes, [] (Scene& s, NoteGroup&) { return ProjectBounds::countNotes (s.project()); },
          [&supply] (Scene& s, NoteGroup&, int64_t count) { supply.fillUpTo (s.project(), count); },
          [] (Scene& s, NoteGroup&) { s.verse().removeNote (0, false); }, ProjectBounds::tooManyNotes (Tense::wouldHold) },
    };
    for (const auto& t : targets)
        for (const auto& b : bounds)
        {
            SCOPED_TRACE (juce::String (t.what) + ", " + b.what);
            Scene scene;
            scene.copyNotes(); // two notes
            auto& group = t.group (scene);
            // One place is left and the clipboard holds two notes, so the paste would end one over
            // the maximum. A paste that filled the last place and dropped the other note would
            // show in the count below.
            b.fillTo (scene, group, b.maximum - 1);

            EXPECT_EQ (scene.clipboard.findBoundCrossedByPasteInto (group), b.error);
            EXPECT_FALSE (t.paste (scene));
            EXPECT_EQ (b.count (scene, group), b.maximum - 1);
            // A refusal has to come before any undo record is opened.
            EXPECT_FALSE (scene.document.undoManager.canUndo());

            // Removing one note leaves maximum - 2, and the two pasted notes then reach the
            // maximum exactly. For the project's limit the note comes out of the verse, which does
            // not affect the clipboard's copies.
            b.makeRoomForOne (scene, group);
            EXPECT_EQ (scene.clipboard.findBoundCrossedByPasteInto (group), juce::String());
            EXPECT_TRUE (t.paste (scene));
            EXPECT_EQ (b.count (scene, group), b.maximum);
        }
}
