// Overlap reports of edits made inside a compound change: one report per group once the change is
// whole, over the span every edit covered, with the note indices of that moment.
#include "model/CompoundChange.h"
#include "model/tests/NoteGroupTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

using namespace note_group_test;

TEST (NoteGroupOverlapBatch, EditsOfOneChangeAreReportedOnceOverTheirWholeSpan)
{
    struct Case
    {
        const char* what;
        bool inOneChange;
        std::vector<Overlap> expected;
    };
    const std::vector<Case> cases {
        // Each edit alone: its old and new neighbourhood together.
        { "edits one by one", false, { { 0, 0, 0, 150 }, { 2, 2, 1000, 1150 } } },
        { "edits in one change", true, { { 0, 2, 0, 1150 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        GroupDocument document ("g");
        auto& group = document.child;
        for (const auto onset : { 0, 500, 1000 })
            group.addNote (makeNote (onset, 100), -1, false);
        auto overlaps = makeOverlapLog();
        {
            std::optional<CompoundChange> change;
            if (c.inOneChange)
                change.emplace();
            shift (group, 0, 50);
            shift (group, 2, 50);
            EXPECT_EQ (overlaps.records.empty(), c.inOneChange) << "held until the change is whole";
        }
        EXPECT_EQ (overlaps.records, c.expected);
    }
}

TEST (NoteGroupOverlapBatch, IndicesAreThoseOfTheGroupWhenTheChangeIsWhole)
{
    GroupDocument document ("g");
    auto& group = document.child;
    for (const auto onset : { 0, 200, 400, 600 })
        group.addNote (makeNote (onset, 100), -1, false);
    auto overlaps = makeOverlapLog();
    {
        const CompoundChange change;
        shift (group, 3, 10);      // [600, 710)
        group.removeNote (0, true); // [0, 100), the others move down one
    }
    ASSERT_EQ (overlaps.records.size(), 1u);
    EXPECT_EQ (overlaps.records[0], (Overlap { 0, 2, 0, 710 }));
}

TEST (NoteGroupOverlapBatch, AGroupGoneBeforeTheChangeIsWholeReportsNothing)
{
    auto overlaps = makeOverlapLog();
    {
        const CompoundChange change;
        GroupDocument document ("g");
        document.child.addNote (makeNote (0, 100), -1, false);
    }
    EXPECT_TRUE (overlaps.records.empty());
}
