/*
 * Pins down who owns what in the member table and in the records stored in it. A table slot holds
 * a pointer with an optional destroyer and copier, and these decide whether replacing, copying or
 * deleting a table frees, duplicates or merely shares the member. The later tests apply the same
 * rules to float arrays, harmonics, noise, frames and frame sequences, where assignment must also
 * cope with differing sizes. The destruction counter is shared state and is reset before the part
 * that counts.
 */
#include "engine/signal/frame.h"
#include "engine/signal/options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {
int destroyed = 0;
void count_destroy(void* member)
{
    // Counts and also frees, so a member attached with this destroyer must come from the malloc
    // family and must not be freed elsewhere.
    ++destroyed;
    std::free(member);
}
} // namespace

TEST(MemberTable, AttachGrowsToTheIndexAndDestroysThePreviousMember)
{
    sgm_member_table* t = sgm_create_member_table(0);
    // The table starts with no slots; attaching at index 12 extends it to 13 and leaves the twelve
    // slots before it null.
    sgm_member_table_attach(t, 12, sgm_create_float(1.0f), count_destroy, nullptr);
    EXPECT_EQ(t->count, 13);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(sgm_member_table_get(t, i), nullptr);
    destroyed = 0;
    sgm_member_table_attach(t, 12, sgm_create_float(2.0f), count_destroy, nullptr);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(*sgm_member_float(t, 12), 2.0f);
    // Neither removal may grow the table or run a destroyer, which the unchanged count and counter
    // confirm.
    sgm_member_table_remove(t, 40); // past the end
    sgm_member_table_remove(t, 3);  // empty
    EXPECT_EQ(t->count, 13);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(sgm_member_table_get(t, 13), nullptr);
    // Deleting the table destroys the member still attached, the second float, which brings the
    // counter to 2.
    sgm_delete_member_table(t);
    EXPECT_EQ(destroyed, 2);
}

TEST(MemberTable, CopyAndAssignShareMembersWithoutCopier)
{
    float shared = 4.0f;
    sgm_member_table* src = sgm_create_member_table(2);
    // The member lives on the stack and has neither destroyer nor copier, so tables pass the bare
    // pointer along and must never free it. It has to outlive every table that holds it.
    sgm_member_table_attach(src, 0, &shared, nullptr, nullptr);
    sgm_member_table_attach_as(src, 1, sgm_create_int(9), sgm_int_kind);

    sgm_member_table* copy = sgm_copy_member_table(src);
    EXPECT_EQ(sgm_member_table_get(copy, 0), &shared);
    // The int kind brings a copier, so the copy owns a separate int with the same value.
    EXPECT_NE(sgm_member_table_get(copy, 1), sgm_member_table_get(src, 1));
    EXPECT_EQ(*sgm_member_int(copy, 1), 9);
    sgm_delete_member_table(copy); // must not free the shared member

    sgm_member_table* larger = sgm_create_member_table(6);
    sgm_member_table_attach_as(larger, 5, sgm_create_float(1.0f), sgm_float_kind);
    // Assignment keeps the six slots of the larger table but empties those the source lacks, so
    // the float at index 5 is gone afterwards.
    sgm_member_table_assign(larger, src);
    EXPECT_EQ(larger->count, 6);
    EXPECT_EQ(sgm_member_table_get(larger, 5), nullptr);
    EXPECT_EQ(sgm_member_table_get(larger, 0), &shared);
    EXPECT_EQ(*sgm_member_int(larger, 1), 9);
    sgm_delete_member_table(larger);
    sgm_delete_member_table(src);
    sgm_delete_member_table(nullptr);
}

TEST(Values, FloatArraysCarryTheirLength)
{
    // Zero length is valid and still yields an array whose length can be read and which must be
    // deleted.
    float* empty = sgm_create_float_array(0);
    EXPECT_EQ(sgm_float_array_length(empty), 0);
    float* a = sgm_create_float_array(3);
    a[2] = 5.0f;
    float* b = sgm_copy_float_array(a);
    EXPECT_EQ(sgm_float_array_length(b), 3);
    // Element 0 was never written, so this also shows that new arrays start at zero.
    EXPECT_EQ(b[0], 0.0f);
    EXPECT_EQ(b[2], 5.0f);
    sgm_delete_float_array(empty);
    sgm_delete_float_array(a);
    sgm_delete_float_array(b);
}

TEST(Harmonics, AssignFromSmallerKeepsArraysAndPhasesWrap)
{
    sgm_harmonics* big = sgm_create_harmonics(10);
    sgm_harmonics* small = sgm_create_harmonics(3);
    small->amplitudes[2] = 0.5f;
    // The target has room for ten harmonics, so taking three must reuse its storage: the pointer
    // stays the same and only count drops.
    const float* before = big->amplitudes;
    sgm_assign_harmonics(big, small);
    EXPECT_EQ(big->count, 3);
    EXPECT_EQ(big->amplitudes, before);
    EXPECT_EQ(big->amplitudes[2], 0.5f);

    struct Case {
        // Each sum lies within one turn of the range: 7 wraps to about 0.717 and -4 to about
        // 2.283.
        float sum, wrapped;
    } cases[] = {{7.0f, 7.0f - 2.0f * static_cast<float>(M_PI)}, {-4.0f, -4.0f + 2.0f * static_cast<float>(M_PI)}};
    for (const auto& c : cases) {
        EXPECT_NEAR(sgm_wrap_phase(c.sum), c.wrapped, 1e-6);
    }
    // Harmonic i advances by (i + 1) times the given phase. The first goes to 100 - 16 * 2*pi,
    // about -0.53, so the check compares modulo a full turn.
    sgm_harmonics_advance_phase(big, 100.0f);
    for (int i = 0; i < big->count; ++i) {
        EXPECT_LE(std::fabs(big->phases[i]), static_cast<float>(M_PI));
        EXPECT_NEAR(std::remainder(big->phases[i] - (i + 1) * 100.0f, 2 * M_PI), 0.0, 1e-3);
    }
    sgm_delete_harmonics(big);
    sgm_delete_harmonics(small);
}

TEST(Noise, AssignAcrossChannelCountsAndDefaults)
{
    sgm_noise* n = sgm_create_noise(2, 3, 5);
    EXPECT_EQ(n->envelope[4], -120.0f);
    EXPECT_EQ(n->level[1], 9.9999997e-6f);
    sgm_noise* more = sgm_create_noise(4, 1, 8);
    more->level[3] = 0.25f;
    more->envelope[7] = -3.0f;
    // Every dimension differs here: channels grow from 2 to 4, the envelope from 5 to 8, and the
    // modulation harmonics shrink from 3 to 1. The target has to resize before values are copied.
    sgm_assign_noise(n, more);
    EXPECT_EQ(n->channel_count, 4);
    EXPECT_EQ(n->envelope_size, 8);
    EXPECT_EQ(n->level[3], 0.25f);
    EXPECT_EQ(n->envelope[7], -3.0f);
    EXPECT_EQ(n->modulation[3]->count, 1);
    sgm_noise* fewer = sgm_create_noise(1, 0, 2);
    sgm_assign_noise(n, fewer);
    EXPECT_EQ(n->channel_count, 1);
    sgm_noise* copy = sgm_copy_noise(more);
    EXPECT_EQ(copy->level[3], 0.25f);
    for (sgm_noise* p : {n, more, fewer, copy})
        sgm_delete_noise(p);
}

TEST(Frame, LayerTestsAndPhaseNormalisation)
{
    sgm_member_table* f = sgm_create_frame(4, 2, 0, 8);
    EXPECT_TRUE(sgm_frame_has_harmonic_layer(f));
    // The test for the layer depends on f0 as well as on which members are present, so the same
    // frame is probed with f0 at zero, negative and positive.
    sgm_member_table_remove(f, SGM_FRM_HARMONICS);
    EXPECT_TRUE(sgm_frame_has_harmonic_layer(f)); // f0 == 0 needs no harmonics
    *sgm_member_float(f, SGM_FRM_F0) = -1.0f;
    EXPECT_FALSE(sgm_frame_has_harmonic_layer(f));
    EXPECT_FALSE(sgm_frame_has_source_layer(f));
    sgm_member_table_attach_as(f, SGM_FRM_RD, sgm_create_float(1.0f), sgm_float_kind);
    EXPECT_TRUE(sgm_frame_has_source_layer(f)); // f0 < 0 needs no envelope or source phase
    *sgm_member_float(f, SGM_FRM_F0) = 100.0f;
    // A positive f0 makes the frame voiced, and Rd alone no longer suffices.
    EXPECT_FALSE(sgm_frame_has_source_layer(f));

    sgm_member_table_attach_as(f, SGM_FRM_HARMONICS, sgm_create_harmonics(3), sgm_harmonics_kind);
    auto* h = static_cast<sgm_harmonics*>(sgm_member_table_get(f, SGM_FRM_HARMONICS));
    h->phases[0] = 0.5f;
    h->phases[1] = 0.2f;
    // Shifts the frame in time so that the first harmonic has phase zero: harmonic i loses (i + 1)
    // times the first phase. Here 0.5 - 0.5 = 0 and 0.2 - 2 * 0.5 = -0.8.
    sgm_frame_normalize_phase(f, 1);
    EXPECT_NEAR(h->phases[0], 0.0f, 1e-6);
    EXPECT_NEAR(h->phases[1], 0.2f - 1.0f, 1e-6);
    sgm_delete_member_table(f);
}

TEST(FrameSequence, CreateCopyDeleteAndMissingMembers)
{
    sgm_analysis_options* o = sgm_create_analysis_options();
    sgm_member_table* config = sgm_analysis_config(o, 22050.0f);
    EXPECT_EQ(config->count, 12);
    EXPECT_EQ(sgm_member_table_get(config, SGM_CFG_SPECTRUM_SIZE), nullptr);
    EXPECT_EQ(sgm_float_array_length(sgm_member_float_array(config, SGM_CFG_CHANNEL_EDGES)), 3);
    *sgm_member_int(config, SGM_CFG_FRAME_COUNT) = 3;

    // With 0 as second argument the sequence has its three slots but no frames, and deleting it
    // must accept the null entries.
    sgm_frame_sequence* empty = sgm_create_frame_sequence(config, 0);
    EXPECT_EQ(empty->frames[2], nullptr);
    sgm_delete_frame_sequence(empty);

    sgm_frame_sequence* seq = sgm_create_frame_sequence(config, 1);
    auto* noise = static_cast<sgm_noise*>(sgm_member_table_get(seq->frames[1], SGM_FRM_NOISE));
    EXPECT_EQ(noise->envelope_size, 256);
    sgm_frame_sequence* copy = sgm_copy_frame_sequence(seq);
    // Frames are duplicated, not shared, so both sequences can be deleted.
    EXPECT_NE(copy->frames[1], seq->frames[1]);
    sgm_delete_frame_sequence(copy);
    sgm_delete_frame_sequence(seq);

    sgm_member_table_remove(config, SGM_CFG_ENVELOPE_SIZE);
    // A missing envelope size makes creation return null, which leaves nothing to delete but the
    // config.
    EXPECT_EQ(sgm_create_frame_sequence(config, 1), nullptr);
    sgm_delete_member_table(config);
    sgm_delete_analysis_options(o);
}
