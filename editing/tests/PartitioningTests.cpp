/*
 * Checks how a selection is cut into runs of adjoining notes and how generate drives a processor
 * over them. A recording subclass stands in for real work: generateOverRange notes the lyrics of
 * each run, and applyResults notes how many results arrive once the runs are done. The progress
 * callback both reports a fraction and decides whether to go on.
 */
#include "editing/PartitioningSelectionProcessor.h"
#include "editing/tests/EditingScene.h"

#include <gtest/gtest.h>

using editing_test::EditingScene;
using editing_test::quarter;

namespace
{
// Records the lyrics of every partition it is handed; applying records that it ran.
struct RecordingProcessor : PartitioningSelectionProcessor
{
    std::unique_ptr<PartitionResult> generateOverRange (const Plan& plan, juce::Range<int> range) override
    {
        juce::StringArray lyrics;
        for (auto i = range.getStart(); i < range.getEnd(); ++i)
            lyrics.add (plan.notes[(size_t) i].copy->lyrics);
        partitions.add (lyrics.joinIntoString (" "));
        return std::make_unique<PartitionResult>();
    }

    void applyResults (const Plan&, Results& results) override { applied = (int) results.size(); }
    juce::String getStatusText() const override { return "Recording..."; }

    juce::StringArray partitions;
    // Stays at -1 until applyResults runs, which tells a call with no results (0) from no call.
    int applied = -1;
};
} // namespace

TEST (PartitioningSelectionProcessor, CutsAtRestsAndOverlapsAndKeepsToTheSelection)
{
    constexpr int64_t q = quarter;
    // a b | rest | c d (e overlaps f) g
    EditingScene scene ({ { 0, q, "a" }, { q, q, "b" }, { 3 * q, q, "c" }, { 4 * q, q, "d" }, { 5 * q, q, "e" }, { 5 * q + q / 2, q, "f" }, { 7 * q, q, "g" } });
    // The selection spans b to g, and d is handed over with c although it is not selected itself.
    scene.selectNotes ({ 1, 2, 6 });
    auto processor = std::make_shared<RecordingProcessor>();
    std::vector<double> fractions;
    processor->generate (scene.state(), [&] (double f) {
        fractions.push_back (f);
        return false;
    });
    // a is outside the selection's span; the overlapping pair is part of no partition.
    EXPECT_EQ (processor->partitions, juce::StringArray ("b", "c d", "g"));
    EXPECT_EQ (processor->applied, 3);
    ASSERT_EQ (fractions.size(), 3u);
    EXPECT_EQ (fractions.front(), 0.0);
}

TEST (PartitioningSelectionProcessor, CancellingAppliesNothingAndAnEmptySelectionRunsNothing)
{
    EditingScene scene ({ { 0, quarter, "a" }, { 2 * quarter, quarter, "b" }, { 4 * quarter, quarter, "c" } });
    auto processor = std::make_shared<RecordingProcessor>();
    processor->generate (scene.state(), {});
    EXPECT_TRUE (processor->partitions.isEmpty());
    EXPECT_EQ (processor->applied, -1);

    scene.selectNotes ({ 0, 1, 2 });
    int calls = 0;
    // Returning true cancels: at the second call two of the three notes, each a partition of its
    // own, have been generated, and neither result is applied.
    processor->generate (scene.state(), [&] (double) { return ++calls == 2; });
    EXPECT_EQ (processor->partitions.size(), 2);
    EXPECT_EQ (processor->applied, -1);
}
