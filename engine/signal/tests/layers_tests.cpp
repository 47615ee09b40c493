/*
 * Checks the conversions between a flat parameter vector and a frame, which is a member table
 * holding f0, Rd, source phases, an envelope and harmonics. A vector is decoded either to the
 * source layer or straight to the harmonic layer; a source frame can be encoded back to a vector
 * or have its harmonics derived in place. The tests follow these paths for voiced and unvoiced
 * input, clamped values, the limits on the harmonic count and incomplete tables. Each test deletes
 * the frames it makes, and vectors returned by the encoder are released with free.
 */
#include "engine/signal/errors.h"
#include "engine/signal/layers.h"

#include "engine/signal/tests/engine_config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

using signal_test::engine_config;

namespace {
// The member order matters: config is declared first because creating the coder needs it. Teardown
// runs the other way round, deleting the coder before the table it was built from.
struct coder_fixture : ::testing::Test {
    sgm_member_table* config = engine_config();
    sgm_vector_coder* coder = sgm_create_vector_coder(config, 64, 5);
    ~coder_fixture() override
    {
        sgm_delete_vector_coder(coder);
        sgm_delete_member_table(config);
    }
    std::vector<float> voiced_vector(float f0, float rd)
    {
        // The 72 entries are three scalars (voicing, f0, Rd), then 64 spectral values from index 3
        // and five noise values from index 67, matching the 64 and 5 given to the coder.
        std::vector<float> v(72, 0.0f);
        v[0] = 1;
        v[1] = f0;
        v[2] = rd;
        v[3] = -2.0f; // a smooth, slightly falling log spectrum
        v[4] = -0.5f;
        for (int k = 0; k < 5; ++k)
            v[67 + k] = 0.1f + 0.15f * k;
        return v;
    }
};
} // namespace

TEST_F(coder_fixture, UnvoicedVectorGivesAnUnvoicedFrame)
{
    std::vector<float> v(72, 0.0f);
    // A voicing value of 0.3 counts as unvoiced, so the 150 in the f0 slot is dropped and the
    // frame reports f0 as 0.
    v[0] = 0.3f;
    v[1] = 150;
    sgm_member_table* f = sgm_frame_from_vector_source(coder, v.data());
    EXPECT_EQ(*sgm_member_float(f, SGM_FRM_F0), 0.0f);
    EXPECT_EQ(static_cast<sgm_harmonics*>(sgm_member_table_get(f, SGM_FRM_HARMONICS))->count, 0);
    EXPECT_EQ(sgm_member_table_get(f, SGM_FRM_VT_ENVELOPE), nullptr);
    EXPECT_EQ(sgm_member_table_get(f, SGM_FRM_SOURCE_PHASE), nullptr);
    float* back = sgm_frame_to_vector(coder, f);
    EXPECT_EQ(back[2], 0.0f);
    // The noise values went in as zeros but come back as ones: an unvoiced frame is encoded as
    // fully noisy whatever the vector said.
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(back[67 + k], 1.0f);
    std::free(back);
    sgm_delete_member_table(f);
}

TEST_F(coder_fixture, VoicingF0AndRdAreClampedAndRoundTrip)
{
    // The rows cover f0 raised to 20 with Rd lowered to 3, Rd raised to 0.02, and values that pass
    // through untouched.
    struct Case {
        float f0, rd, expected_f0, expected_rd;
    } cases[] = {{5, 10, 20, 3}, {100, 0, 100, 0.02f}, {220, 1.2f, 220, 1.2f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.f0);
        const auto v = voiced_vector(c.f0, c.rd);
        sgm_member_table* f = sgm_frame_from_vector_source(coder, v.data());
        EXPECT_EQ(*sgm_member_float(f, SGM_FRM_F0), c.expected_f0);
        EXPECT_EQ(*sgm_member_float(f, SGM_FRM_RD), c.expected_rd);
        // There is one source phase per whole harmonic below 22050 Hz, counted with the clamped
        // f0: 1102 for 20 Hz, 220 for 100 Hz and 100 for 220 Hz.
        EXPECT_EQ(sgm_float_array_length(sgm_member_float_array(f, SGM_FRM_SOURCE_PHASE)),
                  static_cast<int>(22050 / c.expected_f0));
        float* back = sgm_frame_to_vector(coder, f);
        EXPECT_EQ(back[0], 1.0f);
        EXPECT_EQ(back[1], c.expected_f0);
        EXPECT_EQ(back[2], c.expected_rd);
        // The smoothed spectrum comes back close to the one coded.
        EXPECT_NEAR(back[3], v[3], 0.3f);
        std::free(back);
        sgm_delete_member_table(f);
    }
}

TEST_F(coder_fixture, VoicedFrameWithoutItsEnvelopeIsAnError)
{
    const auto v = voiced_vector(150, 1.0f);
    sgm_member_table* f = sgm_frame_from_vector_source(coder, v.data());
    // A ten-value envelope under the envelope key makes the encoder throw instead of returning a
    // vector.
    sgm_member_table_attach_as(f, SGM_FRM_VT_ENVELOPE, sgm_create_float_array(10), sgm_float_array_kind);
    EXPECT_THROW(sgm_frame_to_vector(coder, f), sgm_error);
    sgm_delete_member_table(f);
    // An empty configuration is reported differently: creating a coder from it returns null and
    // does not throw.
    sgm_member_table* bare = sgm_create_member_table(0);
    EXPECT_EQ(sgm_create_vector_coder(bare, 64, 5), nullptr);
    sgm_delete_member_table(bare);
}

TEST_F(coder_fixture, HarmonicLayerFromVectorAndFromSourceLayerAgree)
{
    const auto v = voiced_vector(100, 1.0f);
    sgm_member_table* harmonic = sgm_frame_from_vector_harmonic(coder, v.data());
    auto* h = static_cast<sgm_harmonics*>(sgm_member_table_get(harmonic, SGM_FRM_HARMONICS));
    // The direct path keeps every harmonic that fits, 22050 / 100 rounded down to 220, with no cap
    // from the configuration.
    EXPECT_EQ(h->count, 220);

    sgm_member_table* source = sgm_frame_from_vector_source(coder, v.data());
    sgm_frame_to_harmonic_layer(source, config);
    // Fetched only after the conversion, because that call writes the harmonics into the source
    // frame. The count is asserted so that the loop below cannot read past the arrays.
    auto* derived = static_cast<sgm_harmonics*>(sgm_member_table_get(source, SGM_FRM_HARMONICS));
    ASSERT_EQ(derived->count, 120); // capped by the configuration's maximum
    // From the third harmonic on; below, the high-pass response taken one bin higher on the
    // spectral grid than at the harmonic itself makes the two paths differ by design.
    for (int j = 2; j < 20; ++j) {
        EXPECT_NEAR(derived->amplitudes[j] / h->amplitudes[j], 1.0f, 0.1f) << j;
        // Phases that differ by whole turns are equal, so the difference is first wrapped to
        // between -pi and pi.
        EXPECT_NEAR(std::remainder(derived->phases[j] - h->phases[j], 2 * M_PI), 0.0, 0.2) << j;
    }
    sgm_delete_member_table(harmonic);
    sgm_delete_member_table(source);
}

TEST_F(coder_fixture, HarmonicCountFollowsSourcePhasesAndNyquist)
{
    const auto v = voiced_vector(441, 1.0f); // nyquist / f0 = 50
    sgm_member_table* f = sgm_frame_from_vector_source(coder, v.data());
    // Thirty phases are fewer than the 50 harmonics below Nyquist and the configured maximum of
    // 120, so the smallest limit decides the count.
    float* phases = sgm_create_float_array(30);
    sgm_member_table_attach_as(f, SGM_FRM_SOURCE_PHASE, phases, sgm_float_array_kind);
    sgm_frame_to_harmonic_layer(f, config);
    EXPECT_EQ(static_cast<sgm_harmonics*>(sgm_member_table_get(f, SGM_FRM_HARMONICS))->count, 30);

    // f0 above Nyquist: an empty record, nothing read before the arrays.
    *sgm_member_float(f, SGM_FRM_F0) = 30000.0f;
    // 22050 / 30000 is below one, which leaves no harmonic even though thirty source phases are
    // still attached.
    sgm_frame_to_harmonic_layer(f, config);
    EXPECT_EQ(static_cast<sgm_harmonics*>(sgm_member_table_get(f, SGM_FRM_HARMONICS))->count, 0);

    // Incomplete inputs leave the frame alone.
    sgm_member_table_remove(f, SGM_FRM_HARMONICS);
    // The earlier harmonics were removed first, so finding null after the call shows that nothing
    // was written.
    sgm_member_table* bare = sgm_create_member_table(0);
    sgm_frame_to_harmonic_layer(f, bare);
    EXPECT_EQ(sgm_member_table_get(f, SGM_FRM_HARMONICS), nullptr);
    sgm_delete_member_table(bare);
    sgm_delete_member_table(f);
}

TEST(vector_coder, AOnePointNoiseEnvelopeStandsAtZeroHertz)
{
    // Uses its own table instead of the fixture, whose coder is already built when a test body
    // starts; the envelope size has to change before the coder lays out its axis.
    sgm_member_table* config = engine_config();
    *sgm_member_int(config, SGM_CFG_ENVELOPE_SIZE) = 1;
    sgm_vector_coder* coder = sgm_create_vector_coder(config, 64, 5);
    EXPECT_EQ(coder->envelope_axis[0], 0.0f);
    sgm_delete_vector_coder(coder);
    sgm_delete_member_table(config);
}
