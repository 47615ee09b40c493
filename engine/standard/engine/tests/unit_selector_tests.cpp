#include "engine/standard/engine/unit_selector.h"

#include "engine/standard/engine/tests/singing_database.h"
#include "engine/voicedb/types/acoustic_distance.h"

#include <gtest/gtest.h>

namespace qlx {
namespace {

// count dense frames whose acoustic frames hold `level` in every coefficient.
std::unique_ptr<vocoder_block> level_block(const vocoder& v, const acoustic_distance& d, int count, float level)
{
    auto block = v.make_block(encoding_dense, count);
    acoustic_block acoustic;
    acoustic.frame_period = block->frame_period;
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<acoustic_frame> frame(d.make_default_frame());
        for (std::size_t j = 3; j < frame->values.size(); ++j)
            frame->values[j] = level + 0.01f * static_cast<float>(i % 3);
        acoustic.push_frame(frame.release());
    }
    block->bind(acoustic);
    return block;
}

TEST(UnitSelector, VowelBridgingDrawsBothSidesTogetherNearTheJoin)
{
    testing::singing_database shared(synthvoice::make_singing_voice());
    const auto& config = shared.loader->config;
    vocoder v(config.m_settings);
    const acoustic_distance& d = config.m_acoustic;
    unit_selector selector(phoneme_dict(shared.db->environment, config), &v, &d);
    selector.bridge_context = 15;

    // 30 staged frames at level -4, a block of 40 at level -2 whose first 10 overlap them.
    staged_frames staged;
    auto tail = level_block(v, d, 30, -4.0f);
    for (int i = 0; i < tail->size(); ++i)
        staged.emplace_back(tail->frame_at(i)->clone());
    auto block = level_block(v, d, 40, -2.0f);
    selector.bridge_vowel_join(staged, *block, 10);

    const auto coefficient = [](const vocoder_frame& frame) { return frame.acoustic->values[3]; };
    // Half the difference is 1: the join's two sides meet near -3.
    EXPECT_GT(coefficient(*staged.back()), -3.5f);
    EXPECT_LT(coefficient(*block->frame_at(9)), -2.5f);
    // Far from the join nothing moves: the staged side fades out over its first ten frames, the
    // block side over its context after the overlap.
    EXPECT_FLOAT_EQ(coefficient(*staged[5]), -4.0f + 0.01f * 2.0f);
    EXPECT_FLOAT_EQ(coefficient(*block->frame_at(10 + 15)), -2.0f + 0.01f * 1.0f);
}

TEST(UnitSelector, ASilenceFadesFromTheStagedTailIntoTheNewBlock)
{
    testing::singing_database shared(synthvoice::make_singing_voice());
    const auto& config = shared.loader->config;
    vocoder v(config.m_settings);
    const acoustic_distance& d = config.m_acoustic;
    unit_selector selector(phoneme_dict(shared.db->environment, config), &v, &d);

    staged_frames staged;
    auto tail = level_block(v, d, 30, -4.0f);
    for (int i = 0; i < tail->size(); ++i)
        staged.emplace_back(tail->frame_at(i)->clone());
    auto block = level_block(v, d, 40, -2.0f);
    phone_record silence;
    silence.target.context = {"sil"};
    const auto units = shared.db->find_units("sil", "", true);
    ASSERT_FALSE(units.empty());
    silence.unit = units.front();
    selector.join_block(staged, *block, silence, 10);

    // The last ten staged frames take i / 10 of the block's first ten; the other thirty follow.
    ASSERT_EQ(staged.size(), 60u);
    const auto coefficient = [&](int i) { return staged[static_cast<std::size_t>(i)]->acoustic->values[3]; };
    EXPECT_FLOAT_EQ(coefficient(20), -4.0f + 0.01f * 2.0f);
    EXPECT_NEAR(coefficient(25), -3.0f, 0.02f);
    EXPECT_NEAR(coefficient(29), -2.2f, 0.02f);
    EXPECT_FLOAT_EQ(coefficient(30), -2.0f + 0.01f * 1.0f);
}

} // namespace
} // namespace qlx
