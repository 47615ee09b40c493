/*
 * Checks that compensated time sums do not drift, and that score records copy deeply and start out
 * neutral.
 */
#include "engine/synth/types/score_records.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qlx {
namespace {

TEST(KahanAccumulator, KeepsLongSumsExact)
{
    kahan_accumulator time(0.0);
    double plain = 0.0;
    for (int i = 0; i < 10'000'000; ++i) {
        time.add(0.1);
        plain += 0.1;
    }
    // The bound is one step between neighbouring doubles at 1e6, about 1.2e-10.
    EXPECT_LE(std::fabs(time.sum - 1000000.0), std::nextafter(1000000.0, 2e6) - 1000000.0);
    EXPECT_GT(std::fabs(plain - 1000000.0), 1e-6) << "a plain sum drifts";
    time.set(2.5);
    // set must also drop the old rounding remainder, or it would leak into the next add.
    EXPECT_EQ(time.compensation, 0.0);
    EXPECT_EQ(time.add(0.5), 3.0);
}

TEST(ScoreRecords, CopiesAreIndependentAndDefaultsNeutral)
{
    note_segment segment;
    segment.source.kind = lyric_text;
    segment.source.items.push_back(note_item());
    segment.phonemes = {"k", "a"};
    note_segment copy = segment;
    // Changes the copy at both nesting depths; the original must keep its values.
    copy.phonemes.push_back("n");
    copy.source.items[0].strength = 0.5;
    EXPECT_EQ(segment.phonemes.size(), 2u);
    EXPECT_EQ(segment.source.items[0].strength, 1.0);
    EXPECT_EQ(note_item().duration_scale, 1.0);
    EXPECT_EQ(control_point().params, control_point::neutral);
}

} // namespace
} // namespace qlx
