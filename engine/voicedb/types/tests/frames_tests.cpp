/*
 * Checks the frame types on small hand-made values: distances, feature vectors and blending of
 * acoustic frames, the accessors of encoding frames, and the member table behind an sgm frame. An
 * acoustic frame is a flat run of values plus the lengths of its last two parts, and those lengths
 * decide what is compared. The sgm tests fill the table by hand first, because levels, source
 * parameter and waveform are all read from or written to it.
 */
#include "engine/signal/frame.h"
#include "engine/voicedb/types/block_base.h"
#include "engine/voicedb/types/vocoder_frame.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qlx {
namespace {

// Lays the three parts end to end. The frame is told just the lengths of the last two, so the
// leading part is whatever remains: 3 leading, 2 first and 1 second values give 6 values with
// counts 2 and 1.
acoustic_frame split_frame(std::vector<float> leading, std::vector<float> first, std::vector<float> second)
{
    std::vector<float> values = leading;
    values.insert(values.end(), first.begin(), first.end());
    values.insert(values.end(), second.begin(), second.end());
    return acoustic_frame(values, static_cast<std::int32_t>(first.size()), static_cast<std::int32_t>(second.size()));
}

TEST(AcousticFrame, DistanceComparesFlooredFirstParts)
{
    const auto a = split_frame({1, 200, 1}, {1, 2}, {5});
    const auto b = split_frame({0, 100, 2}, {1, 2}, {9});
    EXPECT_EQ(a.distance(b, -1000.0f), 0.0) << "leading values and second parts are not compared";
    const acoustic_frame low({-5000.0f, 3.0f});
    // With the floor at -1000 both first values become -1000 and cancel out, which leaves 3 - 1 =
    // 2. Without the floor the gap of 3000 would swamp the result.
    const acoustic_frame lower({-2000.0f, 1.0f});
    EXPECT_EQ(low.distance(lower, -1000.0f), 2.0) << "unsplit: all values, floored";
}

TEST(AcousticFrame, BrokenLayoutsAndLengthsAreRefused)
{
    const acoustic_frame ten(std::vector<float>(10, 0.0f));
    const acoustic_frame eleven(std::vector<float>(11, 0.0f));
    EXPECT_THROW(ten.distance(eleven, -1000.0f), block_base::not_applicable_error);
    const acoustic_frame lying(std::vector<float>(5, 0.0f), 24, 0); // first part claims 24 values
    EXPECT_THROW(lying.distance(lying, -1000.0f), block_base::not_applicable_error);
    EXPECT_THROW(lying.feature_vector(true), block_base::not_applicable_error);
    // The size depends on the layout: ten unsplit values give a single feature, while a first part
    // of 24 gives 25, whatever the number of leading values.
    EXPECT_EQ(ten.feature_vector(true).size(), 1u);
    EXPECT_EQ(split_frame({1, 2, 3}, std::vector<float>(24, 0.5f), {1}).feature_vector(true).size(), 25u);
}

// Distances taken in a batch equal distance() bit for bit, with groups of four and the rest;
// a frame of another length in the batch raises where distance() would.
TEST(AcousticFrame, BatchDistancesEqualSingleOnes)
{
    const auto frame = [](float seed, std::int32_t first) {
        std::vector<float> values(3 + 17 + 2);
        for (std::size_t k = 0; k < values.size(); ++k)
            values[k] = std::sin(seed * static_cast<float>(k + 1)) * 30.0f - 5.0f;
        // A first length of 0 also sets the second to 0, which makes the frame unsplit: all 22
        // values are then compared instead of the 17 in the middle.
        return acoustic_frame(values, first, first > 0 ? 2 : 0);
    };
    for (const std::int32_t first : {17, 0}) {
        SCOPED_TRACE(first);
        const acoustic_frame row = frame(0.37f, first);
        std::vector<acoustic_frame> others;
        // Eleven frames make two groups of four and a rest of three, so one call covers both ways
        // of computing.
        for (int j = 0; j < 11; ++j)
            others.push_back(frame(0.11f * static_cast<float>(j + 1), first));
        // The addresses are taken after the vector is complete, since a later push_back could move
        // the frames and leave the pointers dangling.
        std::vector<const acoustic_frame*> pointers;
        for (const auto& other : others)
            pointers.push_back(&other);
        std::vector<double> batch(pointers.size());
        row.distances(pointers.data(), static_cast<int>(pointers.size()), -20.0f, batch.data());
        // Exact equality is intended here. A tolerance would hide a batch that adds its terms in
        // another order than distance() does.
        for (std::size_t j = 0; j < others.size(); ++j)
            EXPECT_EQ(batch[j], row.distance(others[j], -20.0f)) << j;
    }
    const acoustic_frame row(std::vector<float>(6, 1.0f));
    const acoustic_frame fits(std::vector<float>(6, 0.0f));
    const acoustic_frame longer(std::vector<float>(7, 0.0f));
    // The misfit is third, inside the first group of four, so the length check has to cover
    // grouped frames and not just the rest.
    const std::vector<const acoustic_frame*> mixed = {&fits, &fits, &longer, &fits, &fits};
    std::vector<double> out(mixed.size());
    EXPECT_THROW(row.distances(mixed.data(), 5, -1000.0f, out.data()), block_base::not_applicable_error);
}

TEST(AcousticFrame, BlendMovesTowardTheOther)
{
    acoustic_frame a({0.0f, 10.0f});
    // The weight is the share of the way to the other frame: 10 + 0.5 * (20 - 10) = 15.
    a.blend(acoustic_frame({1.0f, 20.0f}), 0.5f);
    EXPECT_EQ(a.values, (std::vector<float> {0.5f, 15.0f}));
}

TEST(EncodingFrame, ReportsItsLeadingValues)
{
    encoding_frame frame;
    frame.values = {0.5f, 220.0f, 1.2f};
    // An f0 of 220 does not make the frame voiced here, so voicing must not be inferred from f0
    // being positive.
    EXPECT_FALSE(frame.is_voiced());
    EXPECT_EQ(frame.f0(), 220.0);
    EXPECT_FLOAT_EQ(static_cast<float>(frame.source_parameter()), 1.2f);
    EXPECT_EQ(frame.get_encoding(), 0);
}

TEST(SgmFrame, ReadsMembersAndClonesDeeply)
{
    sgm_frame frame(sgm_create_member_table(20));
    sgm_member_table_attach_as(frame.members, SGM_FRM_F0, sgm_create_float(0.0f), sgm_float_kind);
    sgm_member_table_attach_as(frame.members, SGM_FRM_NOISE, sgm_create_noise(2, 1, 3), sgm_noise_kind);
    frame.acoustic = std::make_unique<acoustic_frame>(std::vector<float> {1.0f});
    EXPECT_FALSE(frame.is_voiced());
    // Member 10 has not been attached, and the source parameter then falls back to 1.
    EXPECT_EQ(frame.source_parameter(), 1.0);
    // The third argument of sgm_create_noise sets the number of levels, and a new noise holds -120
    // in each.
    EXPECT_EQ(sgm_frame_levels(frame), (std::vector<float> {-120.0f, -120.0f, -120.0f}));

    std::unique_ptr<sgm_frame> copy(frame.clone());
    // Both members are absent from the original, so a clone that shared the table would show up in
    // the checks on frame below.
    copy->set_member10(2.0f);
    copy->set_member11({1.0f, 2.0f});
    EXPECT_EQ(frame.source_parameter(), 1.0);
    EXPECT_EQ(copy->source_parameter(), 2.0);
    EXPECT_TRUE(frame.member11_values().empty());
    EXPECT_EQ(copy->member11_values(), (std::vector<float> {1.0f, 2.0f}));
    ASSERT_TRUE(copy->acoustic);
    EXPECT_NE(copy->acoustic.get(), frame.acoustic.get());
}

TEST(SgmFrame, RescalesTheWaveformByTheChangeOfThePeakLevel)
{
    sgm_frame frame(sgm_create_member_table(20));
    sgm_member_table_attach_as(frame.members, SGM_FRM_NOISE, sgm_create_noise(1, 0, 2), sgm_noise_kind);
    const float samples[] = {1.0f, -2.0f};
    sgm_member_table_attach_as(frame.members, SGM_FRM_WAVEFORM, sgm_create_waveform(samples, 2, 44100.0f), sgm_waveform_kind);
    frame.set_levels({-40.0f, -50.0f}, true);
    auto* waveform = static_cast<sgm_waveform*>(sgm_member_table_get(frame.members, SGM_FRM_WAVEFORM));
    // The reference is read after the first call, because that call already moved the levels away
    // from their initial values and may have scaled the samples.
    const float before = waveform->samples[0];
    frame.set_levels({-40.0f, -50.0f}, true);
    EXPECT_EQ(waveform->samples[0], before) << "unchanged levels leave the waveform alone";
    // The peak is the largest level, so it goes from -40 to -20 while -50 stays below it. A rise
    // of 20 dB is a factor of 10^(20/20) = 10.
    frame.set_levels({-20.0f, -50.0f}, true);
    EXPECT_NEAR(waveform->samples[0] / before, 10.0f, 0.01f) << "20 dB up at the peak";
    frame.remove_member4();
    EXPECT_EQ(sgm_member_table_get(frame.members, SGM_FRM_WAVEFORM), nullptr);
}

} // namespace
} // namespace qlx
