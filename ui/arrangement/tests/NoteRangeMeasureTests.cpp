// The measure of a group's notes as it follows the summaries of the group's changes: after every
// step of a seeded random run it agrees with a plain scan of the notes, and a change of one note
// in a large group costs that note, not a scan.
#include "model/CompoundChange.h"
#include "model/NoteEventGatherer.h"
#include "model/TopLevelMessageListener.h"
#include "ui/arrangement/NoteRangeMeasure.h"
#include "ui/arrangement/tests/ArrangementTestSupport.h"

#include <random>

using arrangement_test::makeNote;

namespace
{
// The project's events folded into summaries, as the application does, each summary of the
// group's changes handed to the measure as the arrangement hands it.
struct MeasuredGroup : TopLevelMessageListener
{
    MeasuredGroup() : TopLevelMessageListener (0) { project->setUndoManager (&undoManager); }
    ~MeasuredGroup() { project->setUndoManager (nullptr); }

    static std::unique_ptr<Project> withOneTrack()
    {
        auto made = Project::createEmpty();
        made->addTrack (std::make_unique<Track>(), -1, false);
        return made;
    }

    void handleMessage (ObjectPath path, const juce::Message& event) override
    {
        if (path.getNumLevels() == 0 || path.getIndex (-1) != project->getId())
            return;
        path.descend (1);
        if (gatherer.gather (*project, path, event))
            return;
        if (const auto* change = dynamic_cast<const NoteGroup::EventNotesChanged*> (&event))
            measure.follow (*change);
    }

    NoteGroup& group() { return project->getTrack (0)->mainGroup; }

    juce::UndoManager undoManager { 1000000, 1000 };
    std::unique_ptr<Project> project = withOneTrack();
    NoteEventGatherer gatherer;
    NoteRangeMeasure measure { group() };
};

// What a walk over every note finds (with the times an open edit gave).
NoteRangeMeasure::Range scanned (const NoteGroup& group)
{
    NoteRangeMeasure::Range range;
    int64_t sum = 0;
    for (int i = 0; i < group.getNumNotes(); ++i)
    {
        const auto& note = *group.getNote (i);
        range.highest = std::max (range.highest, note.pitch);
        range.lowest = std::min (range.lowest, note.pitch);
        range.end = std::max (range.end, note.onset + std::max<int64_t> (note.duration, 0));
        sum += note.pitch;
    }
    range.mean = group.getNumNotes() > 0 ? (int) (sum / group.getNumNotes()) : 0;
    return range;
}

void expectAgrees (MeasuredGroup& measured)
{
    const auto& kept = measured.measure.get();
    const auto now = scanned (measured.group());
    EXPECT_EQ (kept.highest, now.highest);
    EXPECT_EQ (kept.lowest, now.lowest);
    EXPECT_EQ (kept.mean, now.mean);
    EXPECT_EQ (kept.end, now.end);
}

TEST (NoteRangeMeasure, FollowingTheChangesAgreesWithAScanAfterEveryStep)
{
    MeasuredGroup measured;
    auto& group = measured.group();
    std::mt19937 random (7);
    const auto pick = [&] (int below) { return (int) (random() % (unsigned) below); };
    const auto someNote = [&] { return makeNote (pick (400) * 10, pick (6) * 10, 40 + pick (40)); };
    // A new time, pitch or both for the note, told as an edit tells it.
    const auto change = [&] (Note& note) {
        const auto what = pick (3);
        if (what != 0)
        {
            note.onset = pick (400) * 10;
            note.duration = pick (6) * 10;
        }
        if (what != 1)
            note.pitch = 30 + pick (60);
        note.sendRepositionEvent();
    };
    for (int i = 0; i < 200; ++i)
        group.addNote (someNote(), -1, true);
    expectAgrees (measured);

    for (int step = 0; step < 3000 && ! testing::Test::HasFailure(); ++step)
    {
        SCOPED_TRACE (step);
        measured.undoManager.beginNewTransaction();
        const auto count = group.getNumNotes();
        const auto kind = pick (7);
        if (kind == 0 || count < 2)
            group.addNote (someNote(), -1, true);
        else if (kind == 1)
            group.removeNote (pick (count), true);
        else if (kind == 2)
        {
            const auto index = pick (count);
            group.beginNoteEdit (index);
            change (*group.getNote (index));
            group.finishNoteEdit (index, -1, true);
        }
        else if (kind == 3)
        {
            // A drag: every step told while the edits are open, then all closed in one change.
            std::vector<Note*> dragged;
            for (int i = 0; i < count; ++i)
                if (pick (16) == 0)
                {
                    dragged.push_back (group.getNote (i));
                    group.beginNoteEdit (i);
                }
            for (auto* note : dragged)
                change (*note);
            expectAgrees (measured);
            const CompoundChange release;
            for (auto* note : dragged)
                group.finishNoteEdit (group.getChildIndex (note), -1, true);
        }
        else if (kind == 4)
        {
            const CompoundChange several;
            for (int i = pick (4); i >= 0; --i)
                if (pick (2) == 0)
                    group.addNote (someNote(), -1, true);
                else if (group.getNumNotes() > 0)
                    group.removeNote (pick (group.getNumNotes()), true);
        }
        else if (kind == 5)
            measured.undoManager.undo();
        else
            measured.undoManager.redo();
        expectAgrees (measured);
    }
    EXPECT_EQ (measured.measure.getNumScans(), 1) << "every change was followed, none measured by a scan";
}

TEST (NoteRangeMeasure, AChangeOfOneNoteInALargeGroupCountsThatNote)
{
    MeasuredGroup measured;
    auto& group = measured.group();
    constexpr int numNotes = 5000;
    {
        const CompoundChange load;
        for (int i = 0; i < numNotes; ++i)
            group.addNote (makeNote ((i + i / 8) * 10, 10, 60 + i % 5), -1, false);
    }
    expectAgrees (measured);
    ASSERT_EQ (measured.measure.getNumScans(), 1);

    const auto counted = NoteRangeMeasure::getNotesScanned();
    const auto index = numNotes / 2;
    group.beginNoteEdit (index);
    group.getNote (index)->pitch = 90; // a new highest pitch
    group.getNote (index)->sendRepositionEvent();
    group.finishNoteEdit (index, -1, false);
    EXPECT_EQ (measured.measure.get().highest, 90);
    group.removeNote (0, false);
    expectAgrees (measured);
    EXPECT_LE (NoteRangeMeasure::getNotesScanned() - counted, 10u);
    EXPECT_EQ (measured.measure.getNumScans(), 1);
}
} // namespace
