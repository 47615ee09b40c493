/*
 * Runs the quantizer on small scenes and compares the notes' onsets and durations with worked
 * results, over a range of simplicity settings. The scene tests select notes and call
 * smartQuantizeSelectedNotes, which reports success and must leave no edit open. The last two
 * tests go below that, to the quantizing of bare intervals and to the score table with its bands
 * of valid columns.
 */
#include "editing/SmartQuantization.h"
#include "editing/tests/EditingScene.h"

#include <gtest/gtest.h>

using editing_test::EditingScene;
using editing_test::quarter;

namespace
{
constexpr int64_t gridStep = SmartQuantization::gridStep;
using Times = std::vector<std::pair<int64_t, int64_t>>;
// No real duration is negative, so -1 can mark an expected duration that is not compared.
constexpr int64_t anyDuration = -1;
} // namespace

TEST (SmartQuantization, PlacesNotesAsTheWorkedExamplesSay)
{
    constexpr int64_t q = quarter, a = gridStep;
    struct Case
    {
        const char* name;
        Times notes;
        float simplicity;
        Times expected;
    };
    // In the second case the first note ends at 2q + 2a, where the second starts; both sides of
    // that boundary move to 2q, so no gap opens. The last three cases share an onset 5 steps after
    // q and differ in simplicity alone: 5 sends it to q + q/2, 0 to q + q/4 and -5 to q + q/8.
    const Case cases[] = {
        { "already on quarters", { { q, q }, { 2 * q, q } }, 0.0f, { { q, q }, { 2 * q, q } } },
        { "a common boundary two steps late", { { q, q + 2 * a }, { 2 * q + 2 * a, q - 2 * a } }, 0.0f, { { q, q }, { 2 * q, q } } },
        { "an overlap of three steps", { { q, q + 3 * a }, { 2 * q, q } }, 0.0f, { { q, q }, { 2 * q, q } } },
        // Only the onset is the example's point here: the end follows the same preferences.
        { "fine position, aggressive", { { 0, q }, { q + 5 * a, q } }, 5.0f, { { 0, q }, { q + q / 2, anyDuration } } },
        { "fine position, neutral", { { 0, q }, { q + 5 * a, q } }, 0.0f, { { 0, q }, { q + q / 4, anyDuration } } },
        { "fine position, conservative", { { 0, q }, { q + 5 * a, q } }, -5.0f, { { 0, q }, { q + q / 8, anyDuration } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<editing_test::NoteSpec> notes;
        for (const auto& [onset, duration] : c.notes)
            notes.push_back ({ onset, duration });
        EditingScene scene (notes);
        for (int i = 0; i < scene.mainGroup().getNumNotes(); ++i)
            scene.state().selectNote (scene.note (i));
        EXPECT_TRUE (SmartQuantization::smartQuantizeSelectedNotes (scene.state(), c.simplicity));
        auto times = scene.times();
        // Copies the marker over the actual duration so that the pairs compare equal. Checking
        // both sizes keeps a wrong note count from reading past the end; the comparison below then
        // reports it.
        for (size_t i = 0; i < times.size() && i < c.expected.size(); ++i)
            if (c.expected[i].second == anyDuration)
                times[i].second = anyDuration;
        EXPECT_EQ (times, c.expected);
        EXPECT_EQ (scene.mainGroup().getOpenEditCount(), 0);
    }
}

TEST (SmartQuantization, SilencesNeverVanish)
{
    constexpr int64_t q = quarter;
    EditingScene scene ({ { 0, q }, { q + 2 * gridStep, q - 2 * gridStep } });
    scene.selectNotes ({ 0, 1 });
    EXPECT_TRUE (SmartQuantization::smartQuantizeSelectedNotes (scene.state(), 5.0f));
    // The notes start with a gap of two steps. Even at simplicity 5, which favours coarse
    // positions, at least one step of it must remain.
    EXPECT_GE (scene.note (1)->onset - (scene.note (0)->onset + scene.note (0)->duration), gridStep);
}

TEST (SmartQuantization, NothingSelectedSucceedsAndHeavyOverlapFailsUntouched)
{
    EditingScene empty ({ { 100, quarter } });
    EXPECT_TRUE (SmartQuantization::smartQuantizeSelectedNotes (empty.state(), 0.0f));
    // Success without a selection does not mean the group was quantized: the note stays off the
    // grid at 100.
    EXPECT_EQ (empty.times(), (Times { { 100, quarter } }));

    // Six notes with the same onset and a length of four quarters overlap completely, which must
    // be refused.
    std::vector<editing_test::NoteSpec> stacked (6, { quarter, 4 * quarter });
    EditingScene scene (stacked);
    for (int i = 0; i < 6; ++i)
        scene.state().selectNote (scene.note (i));
    const auto before = scene.saved();
    EXPECT_FALSE (SmartQuantization::smartQuantizeSelectedNotes (scene.state(), 0.0f));
    EXPECT_EQ (scene.saved(), before);
}

TEST (SmartQuantization, OriginTruncatesTowardZero)
{
    std::vector<std::pair<int64_t, int64_t>> intervals { { -quarter, 0 }, { 0, quarter }, { quarter, 2 * quarter } };
    // Asserted, because the intervals mean nothing if the call fails.
    ASSERT_TRUE (SmartQuantization::quantizeIntervals (intervals, gridStep, 1.0f));
    EXPECT_EQ (intervals.front().first, -31 * gridStep);
    // Neighbours shared a boundary before, and must still share it afterwards.
    for (size_t i = 1; i < intervals.size(); ++i)
        EXPECT_EQ (intervals[i].first, intervals[i - 1].second);
}

TEST (BandedScoreTable, CellsOutsideTheBandsReadAsImpossible)
{
    BandedScoreTable table ({ { 0, 4 }, { 2, 6 }, { 5, 8 } }, -1e10f);
    // Rows are half-open column bands, so the width is the largest end, 8. Column 3 lies in rows 0
    // and 1, given as (0, 2); column 5 lies in rows 1 and 2, given as (1, 3). Column 9 is past the
    // table and gives an empty range.
    EXPECT_EQ (table.getNumColumns(), 8);
    EXPECT_EQ (table.getRowRange (3), std::make_pair (0, 2));
    EXPECT_EQ (table.getRowRange (5), std::make_pair (1, 3));
    EXPECT_EQ (table.getRowRange (9), std::make_pair (0, 0));
    table.at (7, 0).endScore = 5.0f; // outside row 0's band: discarded
    EXPECT_EQ (table.at (7, 0).endScore, -1e10f);
    table.at (6, 2).endScore = 5.0f;
    EXPECT_EQ (table.at (6, 2).endScore, 5.0f);
    // Row 3 does not exist, yet reading it is allowed and gives a cell without a best start.
    EXPECT_EQ (table.at (0, 3).bestStart, -1);
}
