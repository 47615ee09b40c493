#include "render/scheduling/SkippedRestSearch.h"

#include <gtest/gtest.h>

namespace
{
constexpr int64_t longRest = 1000;

bool isLong (const NoteSegmentIterator& rest)
{
    return rest.endBlick - rest.startBlick > longRest;
}

// The walk every search once made on its own: from the segment at the blick to the first long rest.
std::optional<NoteSegmentIterator> walkedAlone (const NoteGroup& group, int64_t blick)
{
    for (auto segment = NoteSegmentIterator::at (group, blick); segment != NoteSegmentIterator::end (group); ++segment)
        if (segment.isGap && isLong (segment))
            return segment;
    return std::nullopt;
}

std::string describe (const std::optional<NoteSegmentIterator>& found)
{
    return found.has_value() ? "rest before note " + std::to_string (found->index) + " from " + std::to_string (found->startBlick) : "none";
}

// Notes with rests short and long between them, some overlapping the next; lengths and rests
// around longRest, and some notes longer than a long rest, which are no rest however long.
void fillAtRandom (NoteGroup& group, juce::Random& random, int count)
{
    std::vector<std::unique_ptr<Note>> notes;
    int64_t onset = random.nextInt (3) * 700;
    for (int i = 0; i < count; ++i)
    {
        auto note = std::make_unique<Note>();
        note->onset = onset;
        note->duration = 100 + random.nextInt (900) + (random.nextInt (5) == 0 ? 2 * longRest : 0);
        note->lyrics = "la";
        onset += note->duration + (int64_t) random.nextInt (5) * 400 - (random.nextInt (8) == 0 ? 300 : 0);
        notes.push_back (std::move (note));
    }
    group.loadNotes (std::move (notes));
}
} // namespace

// The searches of a change answer as walks of their own would, for blicks in rising order (the
// stretches of one change) and for any other order, and in rising order walk each segment once.
TEST (SkippedRestSearch, AnswersAsAWalkOfItsOwnAndWalksEachSegmentOnceForRisingBlicks)
{
    juce::Random random (4711);
    for (int round = 0; round < 300; ++round)
    {
        NoteGroup group ("g");
        const auto count = random.nextInt (40);
        fillAtRandom (group, random, count);
        const auto groupEnd = group.getLatestNoteEnd() + 2 * longRest;

        std::vector<int64_t> blicks;
        for (int i = 0, n = 1 + random.nextInt (30); i < n; ++i)
            blicks.push_back ((int64_t) random.nextInt ((int) groupEnd + 1) - 500);
        const bool rising = round % 2 == 0;
        if (rising)
            std::sort (blicks.begin(), blicks.end());

        LRS::SkippedRestSearch search (&group, isLong);
        for (const auto blick : blicks)
        {
            const auto found = search.from (blick), alone = walkedAlone (group, blick);
            ASSERT_EQ (describe (found), describe (alone)) << "round " << round << ", from " << blick;
        }
        if (rising)
        {
            EXPECT_LE (search.getSegmentsWalked(), 2u * (uint64_t) count + 1) << "round " << round;
        }
    }
}
