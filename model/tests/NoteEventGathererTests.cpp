// Note events folded into one summary per group and change: the steps replay the change of order,
// the edits name each note still there once, and every note named is alive while it is heard.
#include "model/CompoundChange.h"
#include "model/NoteEventGatherer.h"
#include "model/TopLevelMessageListener.h"
#include "model/Track.h"
#include "model/tests/AllocationCounter.h"
#include "model/tests/ProjectTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>

using namespace project_test;
using Summary = NoteGroup::EventNotesChanged;

namespace
{
// Hands the project's events to a gatherer, as the application does, and keeps what passes.
struct GatheringListener : TopLevelMessageListener
{
    explicit GatheringListener (Project& p) : TopLevelMessageListener (0), project (p) {}

    void handleMessage (ObjectPath path, const juce::Message& event) override
    {
        if (path.getNumLevels() == 0 || path.getIndex (-1) != project.getId())
            return;
        path.descend (1);
        const AllocationCounter::Active counting (gatheringAllocations);
        if (gatherer.gather (project, path, event))
            return;
        if (const auto* summary = dynamic_cast<const Summary*> (&event))
        {
            // Every note named is alive now: a read of a destroyed note fails under the sanitizer.
            for (const auto& step : summary->steps)
                lyricsHeard.push_back (step.note->lyrics);
            for (const auto& edit : summary->edits)
                lyricsHeard.push_back (edit.note->lyrics);
            summaries.push_back ({ summary->steps, summary->edits, summary->overlaps });
        }
        else
            ++otherEvents;
    }

    struct Heard
    {
        std::vector<Summary::Step> steps;
        std::vector<Summary::Edit> edits;
        std::optional<Summary::Overlaps> overlaps;
    };
    Project& project;
    NoteEventGatherer gatherer;
    std::vector<Heard> summaries;
    std::vector<juce::String> lyricsHeard;
    int otherEvents = 0;
    AllocationCounter gatheringAllocations; // made while handling events, gathering or not
};

NoteGroup& mainGroupOfNewTrack (Project& project)
{
    return project.getTrack (project.addTrack (std::make_unique<Track>(), -1, false))->mainGroup;
}

std::vector<const Note*> notesOf (const NoteGroup& group)
{
    std::vector<const Note*> notes;
    for (int i = 0; i < group.getNumNotes(); ++i)
        notes.push_back (group.getNote (i));
    return notes;
}

// A list kept in the group's order follows it by replaying the steps.
std::vector<const Note*> replay (std::vector<const Note*> order, const std::vector<Summary::Step>& steps)
{
    for (const auto& step : steps)
    {
        if (step.from >= 0)
        {
            EXPECT_EQ (order.at ((size_t) step.from), step.note);
            order.erase (order.begin() + step.from);
        }
        if (step.to >= 0)
            order.insert (order.begin() + step.to, step.note);
    }
    return order;
}
} // namespace

TEST (NoteEventGatherer, AChangeOfManyNotesIsOneSummaryWhoseStepsReplayTheNewOrder)
{
    UndoableProject document;
    auto& group = mainGroupOfNewTrack (document.project);
    for (int i = 0; i < 12; ++i)
        group.addNote (makeNote (i * 100, 50, juce::String (i)), -1, false);
    GatheringListener listener (document.project);
    const auto before = notesOf (group);
    {
        const CompoundChange change;
        note_group_test::shift (group, 0, 1050);                // to the end
        group.removeNote (3, true);                             // a note that stays gone
        group.addNote (makeNote (250, 10, "new"), -1, true);    // one that stays
        group.addNote (makeNote (5000, 10, "brief"), -1, true); // one added and removed again
        group.removeNote (group.getNumNotes() - 1, true);
        note_group_test::shift (group, 5, -520);                // to the front
        group.getNote (2)->lyrics = "sung";
        group.getNote (2)->sendLyricsEditEvent();
        group.getNote (2)->sendRepositionEvent();
        EXPECT_TRUE (listener.summaries.empty()) << "nothing is heard before the change is whole";
        EXPECT_TRUE (listener.gatherer.isGathering (group));
    }
    // The group's own overlap report, held until the change is whole, may follow on its own.
    ASSERT_GE (listener.summaries.size(), 1u);
    ASSERT_LE (listener.summaries.size(), 2u);
    const auto& heard = listener.summaries[0];
    EXPECT_EQ (listener.otherEvents, 0);
    EXPECT_EQ (replay (before, heard.steps), notesOf (group));
    const auto& overlaps = listener.summaries.back().overlaps;
    ASSERT_TRUE (overlaps.has_value());
    EXPECT_LE (overlaps->rangeStart, 0);
    EXPECT_GE (overlaps->rangeEnd, 1150);

    // Each note still there once, with what its events said; none of those that went.
    std::vector<const Note*> edited;
    for (const auto& edit : heard.edits)
        edited.push_back (edit.note);
    EXPECT_EQ (std::set<const Note*> (edited.begin(), edited.end()).size(), edited.size());
    const auto sung = std::find_if (heard.edits.begin(), heard.edits.end(), [] (const auto& e) { return e.note->lyrics == "sung"; });
    ASSERT_NE (sung, heard.edits.end());
    EXPECT_TRUE (sung->lyricsEdited && sung->repositioned);
    EXPECT_FALSE (sung->instantModeSwitched || sung->attributesEdited);
    for (const auto* note : edited)
        EXPECT_GE (group.getChildIndex (note), 0);
    EXPECT_FALSE (listener.gatherer.isGathering (group));
}

TEST (NoteEventGatherer, ALoneEditIsHeardBeforeItsCallReturns)
{
    UndoableProject document;
    auto& group = mainGroupOfNewTrack (document.project);
    group.addNote (makeNote (0, 100, "a"), -1, false);
    GatheringListener listener (document.project);

    group.addNote (makeNote (200, 100, "b"), -1, true);
    ASSERT_FALSE (listener.summaries.empty());
    EXPECT_EQ (listener.summaries[0].steps.size(), 1u);

    listener.summaries.clear();
    group.removeNote (0, true); // destroyed once its removal has been heard
    ASSERT_FALSE (listener.summaries.empty());
    ASSERT_EQ (listener.summaries[0].steps.size(), 1u);
    EXPECT_EQ (listener.summaries[0].steps[0].kind, Summary::StepKind::removed);
    EXPECT_EQ (listener.lyricsHeard.back(), "a");
}

TEST (NoteEventGatherer, WhatItGathersIsSentWhereTheChangeEnds)
{
    struct Case
    {
        const char* what;
        bool groupRemoved;
        bool heldStretch; // a script's run: a removal settles what was held before the note goes
        bool heard;
    };
    for (const auto& c : { Case { "change", false, false, true }, Case { "group removed in it", true, false, false },
                           Case { "held stretch", false, true, true } })
    {
        SCOPED_TRACE (c.what);
        UndoableProject document;
        auto& library = addLibraryGroup (document.project, "verse", 100);
        library.addNote (makeNote (200, 100, "b"), -1, false);
        GatheringListener listener (document.project);
        {
            std::optional<CompoundChange> change;
            std::optional<CompoundChange::HeldReactions> held;
            if (c.heldStretch)
                held.emplace();
            else
                change.emplace();
            library.getNote (1)->lyrics = "c";
            library.getNote (1)->sendLyricsEditEvent();
            library.removeNote (0, true);
            if (c.groupRemoved)
                document.project.removeNoteGroup (0, true);
        }
        EXPECT_EQ (listener.summaries.empty(), ! c.heard);
        if (c.heard)
        {
            EXPECT_EQ (listener.summaries[0].steps.size(), 1u);
            EXPECT_EQ (listener.summaries[0].edits.size(), 1u);
        }
    }
}

// Gathering allocates no entry per note: a node-based table would allocate one for every note
// and, growing, relink nodes scattered over the heap, a cost that outgrows the notes changed.
TEST (NoteEventGatherer, AChangeOfManyNotesAllocatesForItsListsNotForEachNote)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "counts allocations through the address sanitizer";
    constexpr int count = 2048;
    struct Case
    {
        const char* name;
        std::function<void (NoteGroup&)> change;
    };
    const Case cases[] = {
        { "every note's lyric edited", [] (NoteGroup& group) {
             for (int i = 0; i < group.getNumNotes(); ++i)
                 group.getNote (i)->sendLyricsEditEvent();
         } },
        { "every note removed", [] (NoteGroup& group) {
             while (group.getNumNotes() > 0)
                 group.removeNote (group.getNumNotes() - 1, false);
         } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        UndoableProject document;
        auto& group = mainGroupOfNewTrack (document.project);
        for (int i = 0; i < count; ++i)
            group.addNote (makeNote (i * 100, 50, "la"), -1, false);
        GatheringListener listener (document.project);
        {
            const CompoundChange change;
            c.change (group);
        }
        ASSERT_FALSE (listener.summaries.empty());
        // The lists of the summary grow by doubling: a few dozen allocations for 2048 notes.
        EXPECT_LT (listener.gatheringAllocations.getCount(), 100);
    }
}
