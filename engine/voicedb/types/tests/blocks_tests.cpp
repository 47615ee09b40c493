/*
 * Checks how blocks of frames answer positions, slices and appends in their plain, run-length,
 * vocoder and ranged forms. Most tests build a block whose frame values are their own indices, so
 * the number read back tells which stored frame served a position. Positions outside a block are
 * the recurring subject: the acoustic forms answer with an edge frame, the vocoder block with
 * null, and an empty range with an exception.
 */
#include "engine/voicedb/types/ranged_block.h"

#include <gtest/gtest.h>

namespace qlx {
namespace {

// Frame i holds the single value i.
acoustic_block numbered_block(int n)
{
    acoustic_block block;
    for (int i = 0; i < n; ++i)
        block.push_frame(new acoustic_frame({static_cast<float>(i)}));
    return block;
}

float value_of(const acoustic_frame* frame)
{
    return frame->values.at(0);
}

TEST(AcousticBlock, PositionsClampAndSlicesRepeatTheEdges)
{
    const auto block = numbered_block(5);
    EXPECT_EQ(value_of(block.frame_at(-3)), 0.0f);
    EXPECT_EQ(value_of(block.frame_at(9)), 4.0f);
    // The end is exclusive: positions 3 to 7 are taken, and 5, 6 and 7 lie past the last frame, so
    // each repeats frame 4.
    std::unique_ptr<acoustic_block> sliced(block.slice(3, 8));
    EXPECT_EQ(sliced->to_floats(), (std::vector<float> {3, 4, 4, 4, 4}));
    // The expected values fit a frame period of 0.005: 0.012 falls in frame 2 and 0.031 in frame
    // 6, which gives positions 2 to 5, the last one clamped to 4.
    std::unique_ptr<acoustic_block> timed(block.slice_time(0.012, 0.031));
    EXPECT_EQ(timed->to_floats(), (std::vector<float> {2, 3, 4, 4}));
    // 0.0125 lies halfway between frames 2 and 3, so the value is interpolated to 2.5 and not
    // taken from the nearer frame.
    std::unique_ptr<acoustic_block> resampled(block.resample({0.0f, 0.0125f}));
    EXPECT_EQ(resampled->to_floats(), (std::vector<float> {0.0f, 2.5f}));
}

TEST(AcousticBlock, BuildsFramesFromValuesAndRefusesBadLayouts)
{
    // Twenty values at nine to a frame make two frames, and the two values left over belong to
    // none. The parts of 4 and 2 fit into nine values; parts of 8 and 2 already need ten, so that
    // layout is refused, as is a frame width of 0.
    const acoustic_block block(std::vector<float>(20, 1.0f), 9, 4, 2, 0.01);
    EXPECT_EQ(block.size(), 2);
    EXPECT_EQ(block.frame_at(0)->first_size, 4);
    EXPECT_TRUE(block.has_split_frames());
    EXPECT_THROW(acoustic_block(std::vector<float>(20, 1.0f), 9, 8, 2, 0.01), block_base::not_applicable_error);
    EXPECT_THROW(acoustic_block(std::vector<float>(4, 1.0f), 0, 0.01), block_base::not_applicable_error);
}

TEST(AcousticBlock, AppendsOnlyItsOwnFamily)
{
    auto block = numbered_block(2);
    vocoder_block vocoder;
    EXPECT_THROW(block.append(vocoder), block_base::not_applicable_error);
    EXPECT_THROW(vocoder.append(block), block_base::not_applicable_error);
    EXPECT_EQ(block.size(), 2);
    // After the append the values are 0, 1, 0, 1, 2; one dropped in front and two at the back
    // leave 1, 0.
    block.append(numbered_block(3));
    EXPECT_EQ(block.to_floats(), (std::vector<float> {0, 1, 0, 1, 2}));
    block.drop_front(1);
    block.drop_back(2);
    EXPECT_EQ(block.to_floats(), (std::vector<float> {1, 0}));
}

TEST(ReducedBlock, StoredFramesStandForRunsOfPositions)
{
    reduced_acoustic_block block;
    EXPECT_EQ(block.size(), 0);
    EXPECT_EQ(block.frame_at(0), nullptr);
    EXPECT_EQ(block.frame_weight(0), 0.0);
    block.push_frame(new acoustic_frame({10.0f}), 3);
    block.push_frame(new acoustic_frame({20.0f}), 2);
    EXPECT_EQ(block.size(), 5);
    EXPECT_EQ(block.stored_count(), 2);
    struct Case {
        int position;
        float value;
    };
    // The first frame stands for positions 0 to 2 and the second for 3 and 4, so the boundary is
    // tested from both sides and each end once from outside.
    for (const auto& c : {Case {2, 10}, Case {3, 20}, Case {4, 20}, Case {7, 20}, Case {-1, 10}}) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(value_of(block.frame_at(c.position)), c.value);
    }
    // The weight is asked by stored frame, not by position: position 1 still belongs to the first
    // frame, whose weight is 3.
    EXPECT_EQ(block.frame_weight(1), 2.0);
    // Positions 1 and 2 come from the first frame and 3 from the second, hence runs of 2 and 1. In
    // the next slice position 4 and the four positions past the end all fall to the last frame and
    // merge into one run of 5.
    std::unique_ptr<reduced_acoustic_block> middle(block.slice(1, 4));
    EXPECT_EQ(middle->durations, (std::vector<double> {2, 1}));
    std::unique_ptr<reduced_acoustic_block> tail(block.slice(4, 9));
    EXPECT_EQ(tail->durations, (std::vector<double> {5}));
    EXPECT_EQ(value_of(tail->frame_at(0)), 20.0f);
    EXPECT_EQ(block.to_floats().front(), 2.0f);
    std::unique_ptr<reduced_acoustic_block> copy(block.clone());
    EXPECT_EQ(copy->to_floats(), block.to_floats());
    EXPECT_THROW(block.resample({0.0f}), block_base::not_applicable_error);
    EXPECT_THROW(block.push_frame(new acoustic_frame({1.0f}), 0.0), block_base::not_applicable_error);
    EXPECT_EQ(block.stored_count(), 2);
}

TEST(ReducedBlock, ReadsItsFloatFormBack)
{
    struct Case {
        std::vector<float> values;
        bool read;
        int frames;
    };
    // The float form is the number of stored frames, then for each frame its value count, its
    // duration and its values. A duration of zero or below is refused. With a count of 1e30 the
    // one complete frame is kept although the read fails, so a false result does not mean an empty
    // block.
    const Case cases[] = {
        {{1, 3, 2, 0.1f, 0.2f, 0.3f}, true, 1},
        {{1, 3, 2, 0.1f}, false, 0},
        {{0}, true, 0},
        {{1, 1, 0, 0.5f}, false, 0},
        {{1, 1, -3, 0.5f}, false, 0},
        {{1e30f, 1, 1, 0.5f}, false, 1},
        {{}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values.size());
        reduced_acoustic_block block;
        EXPECT_EQ(block.from_floats(c.values), c.read);
        EXPECT_EQ(block.stored_count(), c.frames);
    }
}

TEST(VocoderBlock, BindsAcousticFramesOfTheSameSize)
{
    vocoder_block block;
    for (int i = 0; i < 10; ++i)
        block.push_frame(new encoding_frame());
    EXPECT_THROW(block.bind(numbered_block(9)), vocoder_block::bind_failure);
    // Binding a second time is allowed; only the sizes have to agree.
    block.bind(numbered_block(10));
    block.bind(numbered_block(10));
    EXPECT_EQ(block.frame_at(7)->acoustic->values, (std::vector<float> {7.0f}));
    // Ten frames give thirty floats, three to a frame, under encoding 0; encoding 1 has no float
    // form and throws.
    block.encoding = 0;
    EXPECT_EQ(block.to_floats().size(), 30u);
    block.encoding = 1;
    EXPECT_THROW(block.to_floats(), block_base::not_applicable_error);
    EXPECT_EQ(block.frame_at(10), nullptr);
}

TEST(RangedBlock, HoldsOnlyItsRangeButAnswersEveryPosition)
{
    const auto source = numbered_block(10);
    ranged_acoustic_block ranged(source, 3, 7);
    EXPECT_EQ(ranged.size(), 10);
    EXPECT_EQ(ranged.stored_count(), 10);
    // Only frames 3 to 6 are held, while both sizes still report the ten positions of the source.
    // Positions before the range answer with frame 3 and those after it with frame 6.
    EXPECT_EQ(ranged.frames.size(), 4u);
    EXPECT_EQ(value_of(ranged.frame_at(0)), 3.0f);
    EXPECT_EQ(value_of(ranged.frame_at(9)), 6.0f);
    EXPECT_EQ(value_of(ranged.frame_at(5)), 5.0f);
    EXPECT_EQ(value_of(ranged.stored_frame(1)), 3.0f);
    std::unique_ptr<ranged_acoustic_block> copy(ranged.clone());
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(value_of(copy->frame_at(i)), value_of(ranged.frame_at(i)));
    // Releasing gives a plain block of the four held frames; the positions around them are gone,
    // so its indices start at what was position 3.
    std::unique_ptr<acoustic_block> plain(ranged.release());
    EXPECT_EQ(plain->to_floats(), (std::vector<float> {3, 4, 5, 6}));

    // An empty range has no edge frame to repeat, so asking for any position must throw.
    ranged_acoustic_block empty(source, 4, 4);
    EXPECT_THROW(empty.frame_at(0), ranged_acoustic_block::empty_range);
    ranged_vocoder_block below(10, -1, 2, 0.005);
    EXPECT_THROW(below.frame_at(0), ranged_vocoder_block::empty_range);
    ranged_vocoder_block huge(2147483647, 5, 6, 0.005);
    EXPECT_EQ(huge.size(), 2147483647);
    EXPECT_EQ(huge.frames.size(), 1u) << "no slot per table frame";
}

} // namespace
} // namespace qlx
