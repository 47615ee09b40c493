/*
 * Checks the list of takes a note carries: its default take 0, the numbering of new takes,
 * switching, removal, undo, time stamps, and the merged view over several lists. Tests that record
 * undo steps place the list in a Holder, which gives it a parent and an undo manager; their
 * preparation passes false, so the undo reverts just the call under test. Copies share their takes
 * until one side changes, so two tests look at that from both ends, by contents and by counted
 * allocations. Takes are edited by copying one out, changing the copy and handing it to
 * modifyTake.
 */
#include "model/RetakeList.h"
#include "model/tests/AllocationCounter.h"
#include "model/tests/TestDocument.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

using test_document::EventLog;
using RetakeDocument = test_document::Holder<RetakeList>;

namespace
{
// Ids in list order, so that a test also sees where a take was put back and not just that it is
// there.
std::vector<int32_t> idsOf (const RetakeList& list)
{
    std::vector<int32_t> ids;
    for (int i = 0; i < list.getNumTakes(); ++i)
        ids.push_back (list.getTake (i).id);
    return ids;
}

// Everything of each take, its last use too (which equality leaves out).
std::vector<std::tuple<int32_t, float, bool, int32_t, int64_t>> contentsOf (const RetakeList& list)
{
    std::vector<std::tuple<int32_t, float, bool, int32_t, int64_t>> contents;
    for (int i = 0; i < list.getNumTakes(); ++i)
    {
        const auto& take = list.getTake (i);
        contents.emplace_back (take.id, take.expr, take.liked, take.seed, take.lastUsed);
    }
    return contents;
}
} // namespace

TEST (RetakeList, StartsWithTheDefaultTake)
{
    const RetakeList list;
    ASSERT_EQ (list.getNumTakes(), 1);
    ASSERT_NE (list.getActiveTake(), nullptr);
    EXPECT_EQ (list.getActiveTake()->id, 0);
    EXPECT_EQ (list.getActiveTake()->expr, 1.0f);
    EXPECT_EQ (list.getActiveTake()->seed, -1);
    EXPECT_FALSE (list.getActiveTake()->liked);
    // Carries the build time, not a stamp of now (a build may be seconds old, so the clock
    // cannot tell the two apart).
    EXPECT_EQ (list.getActiveTake()->lastUsed, RetakeList::Take (0).lastUsed);
    EXPECT_LE (list.getActiveTake()->lastUsed, juce::Time::currentTimeMillis());
}

// A note's lists are copied for every edit (its snapshot, the copy other threads read, the undo
// step), by construction or by assignment: each copy keeps the takes it was made with,
// whichever list is changed afterwards.
TEST (RetakeList, ACopyKeepsItsTakesWhicheverListChanges)
{
    using Change = std::function<void (RetakeList&)>;
    // The list they run on holds takes 0 and 1, with 0 active. Each change must alter what
    // contentsOf returns, or the last check of the loop would fail. The switch passes through
    // lastUsed alone: take 0 goes from its build time to now, even if take 1 is stamped again
    // within the same millisecond.
    const std::vector<std::pair<const char*, Change>> changes {
        { "new take", [] (RetakeList& l) { l.newTake (7, false); } },
        { "modify", [] (RetakeList& l) { auto t = *l.findTake (1); t.expr = 0.25f; t.liked = true; l.modifyTake (t, false); } },
        { "switch", [] (RetakeList& l) { l.switchTake (1, false); } },
        { "remove", [] (RetakeList& l) { l.removeTake (1, false); } },
        { "load", [] (RetakeList& l) { l.loadTake (RetakeList::Take (9)); } },
    };
    for (const auto& [name, change] : changes)
        for (const auto assigned : { false, true })
            for (const auto changeTheCopy : { false, true })
            {
                SCOPED_TRACE (std::string (name) + (assigned ? ", assigned" : ", copied") + (changeTheCopy ? ", on the copy" : ", on the original"));
                RetakeDocument document;
                auto& original = document.child;
                original.newTake (3, false);
                // Both kinds of copy are made in each round, so three lists hold the same takes
                // when one of them changes.
                RetakeList constructed (original), assignedTo;
                assignedTo = original;
                auto& copy = assigned ? assignedTo : constructed;
                // A snapshot by value, which a change to shared takes cannot reach.
                const auto before = contentsOf (original);

                change (changeTheCopy ? copy : original);
                const auto& untouched = changeTheCopy ? original : copy;
                EXPECT_EQ (contentsOf (untouched), before);
                // The active id is not part of contentsOf, so a switch that leaked into the other
                // list needs this check of its own.
                EXPECT_EQ (untouched.getActiveTakeId(), 0);
                EXPECT_NE (contentsOf (changeTheCopy ? copy : original), before);
            }

    // Lists never changed start out alike; changing one leaves the others with take 0 alone.
    RetakeList first, second;
    first.newTake (0, false);
    EXPECT_EQ (idsOf (first), (std::vector<int32_t> { 0, 1 }));
    EXPECT_EQ (idsOf (second), (std::vector<int32_t> { 0 }));
    // A list made after the change must still start with take 0 alone, which shows that first did
    // not write into the takes new lists start from.
    EXPECT_EQ (idsOf (RetakeList()), (std::vector<int32_t> { 0 }));
}

// Every note carries two lists and is copied for every edit, so a copy made either way copies no
// take until one side changes.
TEST (RetakeList, CopiesShareTheTakesUntilEitherChanges)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "counts allocations through the address sanitizer";

    RetakeList original;
    for (int i = 0; i < 3; ++i)
        original.newTake (i, false);
    // Made before counting starts, so that the count covers the copy construction and the
    // assignment but not this list's own setup.
    RetakeList assigned;

    AllocationCounter copying;
    {
        const AllocationCounter::Active counting (copying);
        const RetakeList constructed (original);
        assigned = original;
    }
    EXPECT_EQ (copying.getCount(), 0);
    EXPECT_EQ (idsOf (assigned), idsOf (original));

    AllocationCounter changing;
    {
        const AllocationCounter::Active counting (changing);
        // Switching stamps takes, so it is a write even though no take is added or removed, and
        // the shared takes have to be copied first.
        assigned.switchTake (2, false);
    }
    EXPECT_GT (changing.getCount(), 0) << "the first change makes the list its own";
}

TEST (RetakeList, UndoneRemovalPutsTheTakeBackAtTheEnd)
{
    RetakeDocument document;
    auto& list = document.child;
    list.newTake (5, false);
    list.newTake (-1, false);
    // Both new takes are stamped now; the default take is left out, as its build time may be
    // within the minute too.
    std::vector<int32_t> recent;
    for (const auto& take : list.getTakesUsedWithin (60))
        if (take.id != 0)
            recent.push_back (take.id);
    EXPECT_EQ (recent, (std::vector<int32_t> { 1, 2 }));

    list.removeTake (1, true);
    ASSERT_TRUE (document.undoManager.undo());
    // Undo appends the take instead of returning it to its old position, so code must find takes
    // by id and not by remembered index.
    EXPECT_EQ (idsOf (list), (std::vector<int32_t> { 0, 2, 1 }));
    EXPECT_EQ (list.findTake (1)->seed, 5);
    // The new id lies above the highest one in the list. Going by the last entry, which is now
    // take 1, would give 2, an id already taken.
    EXPECT_EQ (list.newTake (0, false)->id, 3);
}

TEST (RetakeList, RemovingTheActiveTakeSwitchesToTheDefaultFirst)
{
    RetakeDocument document;
    auto& list = document.child;
    list.newTake (0, false);
    list.newTake (0, false);
    list.switchTake (2, false);

    list.removeTake (2, true);
    EXPECT_EQ (list.getActiveTakeId(), 0);
    // The removal records two actions in one transaction: the switch to take 0, then the removal.
    // Undo runs them backwards, so take 2 is back in the list before the switch to it is reverted;
    // recorded the other way round, undo would try to activate a take that is not there yet.
    EXPECT_EQ (document.undoManager.getNumActionsInCurrentTransaction(), 2);

    ASSERT_TRUE (document.undoManager.undo());
    EXPECT_EQ (idsOf (list), (std::vector<int32_t> { 0, 1, 2 }));
    EXPECT_EQ (list.getActiveTakeId(), 2);
}

TEST (RetakeList, UnchangedSwitchesAndModificationsLeaveNoUndoStep)
{
    RetakeDocument document;
    auto& list = document.child;
    EventLog<RetakeList::EventTakeModified, bool> modified ([] (const auto& e) { return e.isActive; });

    list.switchTake (0, true);
    EXPECT_TRUE (modified.records.empty());

    // A copy, so that setting a field further down does not touch the list until modifyTake is
    // called.
    auto same = *list.getActiveTake();
    list.modifyTake (same, true);
    // Handing back an equal take still sends the event and stamps the take, but there is nothing
    // to revert and so no undo step. The liked flag set below is a real difference and does record
    // one.
    EXPECT_EQ (modified.records, (std::vector<bool> { true }));
    EXPECT_FALSE (document.undoManager.canUndo());
    EXPECT_EQ (list.getTakesUsedWithin (60).size(), 1u); // still stamped

    same.liked = true;
    list.modifyTake (same, true);
    EXPECT_TRUE (document.undoManager.canUndo());
    ASSERT_TRUE (document.undoManager.undo());
    EXPECT_FALSE (list.getActiveTake()->liked);
}

// The usage report counts the take switched away from as used, even when the switch finds no
// take to go to.
TEST (RetakeList, SwitchingStampsTheTakeLeftEvenWhenNoTakeHasTheId)
{
    struct Case
    {
        const char* what;
        int32_t target;
        bool switches;
    };
    for (const auto& c : { Case { "to a take the list holds", 0, true }, Case { "to a take the list lacks", 9, false } })
    {
        SCOPED_TRACE (c.what);
        RetakeDocument document;
        auto& list = document.child;
        RetakeList::Take longUnused (1);
        // Zero lies far before any time the test reads, so a stamp made by the switch cannot be
        // confused with the loaded value.
        longUnused.lastUsed = 0;
        list.loadTake (longUnused);
        // Loading sets up the list without an undo step, which the canUndo check below relies on
        // in the case where the switch fails.
        list.loadActiveTakeId (1);
        const auto defaultTakeUsed = list.findTake (0)->lastUsed;
        EventLog<RetakeList::EventTakeModified> modified;

        const auto before = juce::Time::currentTimeMillis();
        list.switchTake (c.target, true);

        // Holds in both cases: the take being left is stamped before it matters whether the target
        // exists. The comparison allows equality because both times may fall in the same
        // millisecond.
        EXPECT_GE (list.findTake (1)->lastUsed, before);
        EXPECT_EQ (list.getActiveTakeId(), c.switches ? 0 : 1);
        // A switch that succeeds sends one event, not one for each of the two takes it stamps.
        // With target 9 the active take stays 1 and there is neither an event nor an undo step.
        EXPECT_EQ (modified.records.size(), c.switches ? 1u : 0u);
        EXPECT_EQ (document.undoManager.canUndo(), c.switches);
        if (c.switches)
        {
            EXPECT_GE (list.findTake (0)->lastUsed, before);
        }
        else
        {
            EXPECT_EQ (list.findTake (0)->lastUsed, defaultTakeUsed);
        }
    }
}

TEST (RetakeList, RemoveTakesKeepsTheDefaultAndWhatIsAsked)
{
    struct Case
    {
        bool keepActive, keepLiked;
        std::vector<int32_t> remaining;
    };
    // Of takes 0 to 3, take 1 is liked, 3 is active and 2 is neither, so 2 goes in each case. With
    // { true, false } take 1 goes too and { 0, 3 } remain; take 0 stays whatever the flags say.
    for (const auto& c : { Case { true, true, { 0, 1, 3 } }, Case { false, false, { 0 } }, Case { true, false, { 0, 3 } } })
    {
        SCOPED_TRACE (c.remaining.size());
        RetakeList list;
        for (int i = 0; i < 3; ++i)
            list.newTake (0, false);
        auto liked = *list.findTake (1);
        liked.liked = true;
        list.modifyTake (liked, false);
        list.switchTake (3, false);
        list.removeTakes (c.keepActive, c.keepLiked, false);
        EXPECT_EQ (idsOf (list), c.remaining);
        // When the active take is itself removed, as in the second case, the list has to fall back
        // to one it still holds.
        EXPECT_NE (list.getActiveTake(), nullptr);
    }
}

TEST (RetakeList, MergedViewsShowAgreementAcrossLists)
{
    RetakeList a, b, c;
    a.newTake (0, false);
    b.newTake (0, false);
    auto liked = *a.findTake (1);
    liked.liked = true;
    a.modifyTake (liked, false);

    auto merged = RetakeList::mergeTakeLists ({ &a, &b });
    ASSERT_EQ (merged.size(), 2u);
    // Take 1 is liked in a but not in b. That clears allLiked but does not make the entry mixed,
    // since a differing like is not counted as a disagreement.
    EXPECT_FALSE (merged[1].allLiked);
    EXPECT_FALSE (merged[1].isMixed);
    EXPECT_TRUE (merged[0].isActive);
    EXPECT_EQ (merged[1].retakeLists, (std::vector<RetakeList*> { &a, &b }));

    merged = RetakeList::mergeTakeLists ({ &a, &b, &c });
    // List c has no take 1, and being absent from one list is enough to make an entry mixed. Take
    // 0 is in all three lists and stays unmixed.
    EXPECT_TRUE (merged[1].isMixed);
    EXPECT_FALSE (merged[0].isMixed);
    EXPECT_EQ (RetakeList::getNextTakeId (merged), 2);
    // Lists a and b stand under both entries, yet each is gathered once, so an edit applied to the
    // result reaches a list a single time.
    EXPECT_EQ (RetakeList::gatherTakeLists (merged), (std::vector<RetakeList*> { &a, &b, &c }));
    EXPECT_EQ (RetakeList::getNextTakeId ({}), 0);

    auto louder = *b.findTake (1);
    louder.expr = 1.5f;
    b.modifyTake (louder, false);
    // Without c both lists hold take 1, so here it is the differing expr that makes the entry
    // mixed. The view is merged afresh, as the earlier result was built before the change.
    EXPECT_TRUE (RetakeList::mergeTakeLists ({ &a, &b })[1].isMixed);
}
