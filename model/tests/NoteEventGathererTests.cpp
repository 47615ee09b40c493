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

// A note edited several ways in one change is named once with everything its events said, in
// whatever order they came: a vibrato and then a tone set by a script both restart the pitch; a
// note moved and then given a lyric is still said to have moved. A note edited and then removed
// is not named: a listener would look it up in a group that no longer holds it.
TEST (NoteEventGatherer, ANoteEditedSeveralWaysInOneChangeIsNamedOnceWithAllOfThem)
{
    using Edit = std::function<void (NoteGroup&, Note&)>;
    const auto inEdit = [] (std::function<void (Note&)> change) -> Edit {
        return [change] (NoteGroup& group, Note& note) {
            const auto i = group.getChildIndex (&note);
            group.beginNoteEdit (i);
            change (note);
            group.finishNoteEdit (i, -1, true);
        };
    };
    const auto vibrato = inEdit ([] (Note& n) { n.attributes.dF0Vbr = 0.5f; n.sendAttributeEditEvent(); });
    const auto tone = inEdit ([] (Note& n) { n.attributes.rTone = 0.25f; n.sendAttributeEditEvent(); });
    const auto lyric = inEdit ([] (Note& n) { n.lyrics = "sung"; n.sendLyricsEditEvent(); });
    const auto instant = inEdit ([] (Note& n) { n.setInstantMode (! n.isInstantMode()); });
    const auto move = inEdit ([] (Note& n) { n.onset += 10; n.sendRepositionEvent(); });
    const Edit remove = [] (NoteGroup& group, Note& note) { group.removeNote (group.getChildIndex (&note), true); };

    struct Heard
    {
        bool repositioned = false, lyricsEdited = false, instantModeSwitched = false;
        bool pitchEdited = false, toneEdited = false;       // attribute edits
        bool pitchFinalized = false, toneFinalized = false; // edits ended in place
        bool operator== (const Heard&) const = default;
    };
    struct Case
    {
        const char* name;
        std::vector<Edit> edits;
        std::optional<Heard> heard; // none: not named
    };
    const Case cases[] = {
        { "moved, then given a lyric", { move, lyric }, Heard { true, true } },
        { "given a lyric, then moved", { lyric, move }, Heard { true, true } },
        { "a vibrato, then a tone", { vibrato, tone }, Heard { false, false, false, true, true, true, true } },
        { "a tone, then a vibrato", { tone, vibrato }, Heard { false, false, false, true, true, true, true } },
        { "switched in or out of instant mode, then given a lyric", { instant, lyric }, Heard { false, true, true } },
        { "given a lyric, then removed", { lyric, remove }, std::nullopt },
        { "moved, then removed", { move, remove }, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        UndoableProject document;
        auto& group = mainGroupOfNewTrack (document.project);
        for (int i = 0; i < 4; ++i)
            group.addNote (makeNote (i * 100, 50, "la"), -1, false);
        auto& note = *group.getNote (2);
        GatheringListener listener (document.project);
        {
            const CompoundChange change;
            for (const auto& edit : c.edits)
                edit (group, note);
        }
        ASSERT_FALSE (listener.summaries.empty());
        std::vector<Heard> named;
        for (const auto& summary : listener.summaries)
            for (const auto& edit : summary.edits)
                if (edit.note == &note)
                    named.push_back ({ edit.repositioned, edit.lyricsEdited, edit.instantModeSwitched,
                                       edit.attributesEdited && edit.attributeChanges.pitchParamsChanged,
                                       edit.attributesEdited && edit.attributeChanges.toneParamsChanged,
                                       edit.finalized && edit.finalizedChanges.pitchParamsChanged,
                                       edit.finalized && edit.finalizedChanges.toneParamsChanged });
        if (! c.heard.has_value())
        {
            EXPECT_TRUE (named.empty());
            continue;
        }
        ASSERT_EQ (named.size(), 1u);
        const auto& h = named[0];
        EXPECT_TRUE (h == *c.heard) << "moved, lyric, instant mode, pitch and tone edited, pitch and tone finalized: " << h.repositioned
                                    << h.lyricsEdited << h.instantModeSwitched << h.pitchEdited << h.toneEdited << h.pitchFinalized << h.toneFinalized;
    }
}

namespace
{
// Answers the first event it is told to answer by editing the group again, as a listener may.
// Answering a summary while the change settles, what it does is reported at once, report by
// report; answering a lone edit's overlap report while that is heard, its steps follow the
// report into the same summary.
struct AnsweringListener : TopLevelMessageListener
{
    AnsweringListener (NoteGroup& g, std::function<bool (const juce::Message&)> answers, std::function<void (NoteGroup&)> a)
        : TopLevelMessageListener (0), group (g), answersTo (std::move (answers)), answer (std::move (a)) {}

    void handleMessage (ObjectPath, const juce::Message& event) override
    {
        if (! answered && answersTo (event))
        {
            answered = true;
            answer (group);
        }
    }

    NoteGroup& group;
    std::function<bool (const juce::Message&)> answersTo;
    std::function<void (NoteGroup&)> answer;
    bool answered = false;
};

template <typename Event>
bool is (const juce::Message& event)
{
    return dynamic_cast<const Event*> (&event) != nullptr;
}
} // namespace

// Two overlap reports gathered into one summary are joined, and a report followed by a step
// that shifts the notes names the notes by their places at the end: the summary's span covers
// what each report covered, and its first and last note bound every note of the group that
// meets the span.
TEST (NoteEventGatherer, ReportsJoinedOrFollowedByStepsNameTheNotesWhereTheChangeLeftThem)
{
    struct Case
    {
        const char* name;
        std::function<void (NoteGroup&)> edit;
        std::function<bool (const juce::Message&)> answersTo;
        std::function<void (NoteGroup&)> answer;
    };
    const Case cases[] = {
        { "a summary answered by two notes moved far apart",
          [] (NoteGroup& g) {
              const CompoundChange change;
              g.getNote (4)->lyrics = "sung";
              g.getNote (4)->sendLyricsEditEvent();
          },
          is<Summary>,
          [] (NoteGroup& g) {
              note_group_test::shift (g, 1, 5);
              note_group_test::shift (g, 8, 5);
          } },
        { "a lone move's report answered by a note added before it", [] (NoteGroup& g) { note_group_test::shift (g, 6, 5); },
          is<NoteGroup::EventOverlapStatusUpdate>, [] (NoteGroup& g) { g.addNote (makeNote (0, 10, "new"), -1, true); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        UndoableProject document;
        auto& group = mainGroupOfNewTrack (document.project);
        for (int i = 0; i < 10; ++i)
            group.addNote (makeNote (i * 100, 50, juce::String (i)), -1, false);
        GatheringListener listener (document.project);
        AnsweringListener answering (group, c.answersTo, c.answer);
        c.edit (group);
        ASSERT_TRUE (answering.answered);

        // The moved notes, where they were and where they went, lie inside the span of one
        // summary, which names every note that meets the span.
        std::vector<const Note*> moved;
        for (int i = 0; i < group.getNumNotes(); ++i)
            if (group.getNote (i)->onset % 100 == 5)
                moved.push_back (group.getNote (i));
        const auto covers = [&] (const Summary::Overlaps& o) {
            return std::all_of (moved.begin(), moved.end(), [&] (const Note* n) { return o.rangeStart <= n->onset - 5 && n->getEnd() <= o.rangeEnd; });
        };
        const auto found = std::find_if (listener.summaries.begin(), listener.summaries.end(), [&] (const auto& s) { return s.overlaps.has_value() && covers (*s.overlaps); });
        ASSERT_NE (found, listener.summaries.end());
        const auto& span = *found->overlaps;
        for (int i = 0; i < group.getNumNotes(); ++i)
        {
            const auto& note = *group.getNote (i);
            if (note.onset < span.rangeEnd && span.rangeStart < note.getEnd())
            {
                EXPECT_LE (span.firstNote, i);
                EXPECT_GE (span.lastNote, i);
            }
        }
    }
}
