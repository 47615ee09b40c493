/*
 * Checks the conversion between an sgm member table and a stored frame of ten fields, and the
 * container table that holds such frames. Most tests build a voiced frame, encode it, perhaps
 * damage one field, and decode it again; a null result means that the frame was refused. Harmonics
 * and waveform travel as packed bytes with limited precision, hence the tolerances. The last test
 * sends a frame through a container, whose field specs are derived from a configuration table.
 */
#include "engine/container/memstream.h"
#include "engine/signal/frame.h"
#include "engine/voicedb/types/sgm_fields.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qlx {
namespace {

using nofs::frame;

// Lets unique_ptr release a table through the library's own call. Attached members are left to the
// table, and the tests do not free them separately. Decoded tables are wrapped the same way, and
// unique_ptr skips the deleter for a null result.
struct table_deleter {
    void operator()(sgm_member_table* t) const { sgm_delete_member_table(t); }
};
using table_ptr = std::unique_ptr<sgm_member_table, table_deleter>;

// A voiced frame with two channels of two harmonics, a waveform and phases.
table_ptr voiced_frame(float f0)
{
    table_ptr t(sgm_create_member_table(20));
    sgm_member_table_attach_as(t.get(), SGM_FRM_F0, sgm_create_float(f0), sgm_float_kind);
    sgm_member_table_attach_as(t.get(), 15, sgm_create_float(0.1f), sgm_float_kind);
    // Two channels, two harmonics per channel and three envelope values. The envelope keeps its
    // initial -120, which the round trip looks for later.
    sgm_noise* noise = sgm_create_noise(2, 2, 3);
    for (int c = 0; c < 2; ++c) {
        noise->level[c] = 0.5f;
        noise->modulation[c]->amplitudes[0] = 1.0f;
        noise->modulation[c]->amplitudes[1] = 0.5f;
        noise->modulation[c]->phases[1] = 1.0f;
    }
    sgm_member_table_attach_as(t.get(), SGM_FRM_NOISE, noise, sgm_noise_kind);
    const float samples[] = {0.5f, -1.0f, 0.25f};
    sgm_member_table_attach_as(t.get(), SGM_FRM_WAVEFORM, sgm_create_waveform(samples, 3, 44100.0f), sgm_waveform_kind);
    float* phases = sgm_create_float_array(1);
    // Chosen above 2 pi, so that the round trip shows the phase being wrapped.
    phases[0] = 7.0f;
    sgm_member_table_attach_as(t.get(), SGM_FRM_SOURCE_PHASE, phases, sgm_float_array_kind);
    return t;
}

TEST(SgmFields, EncodeThenDecodeKeepsTheFrame)
{
    const auto source = voiced_frame(220.0f);
    const frame encoded = encode_sgm_frame(*source);
    ASSERT_EQ(encoded.fields.size(), 10u);
    table_ptr decoded(decode_sgm_frame(encoded));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*sgm_member_float(decoded.get(), SGM_FRM_F0), 220.0f);
    EXPECT_EQ(*sgm_member_float(decoded.get(), SGM_FRM_RD), 1.0f) << "absent member 10 is written as 1";
    // Phases come back reduced by whole turns: 7 - 2 pi is about 0.717.
    EXPECT_NEAR(sgm_member_float_array(decoded.get(), SGM_FRM_SOURCE_PHASE)[0], 7.0f - 2.0f * M_PI, 1e-5f);
    const auto* noise = static_cast<const sgm_noise*>(sgm_member_table_get(decoded.get(), SGM_FRM_NOISE));
    ASSERT_EQ(noise->channel_count, 2);
    EXPECT_EQ(noise->envelope[0], -120.0f);
    EXPECT_NEAR(noise->modulation[1]->amplitudes[1], 0.5f, 0.01f);
    // The tolerance is one step of a full turn divided into 256.
    EXPECT_NEAR(noise->modulation[1]->phases[1], 1.0f, 2.0f * M_PI / 256.0f);
    const auto* waveform = static_cast<const sgm_waveform*>(sgm_member_table_get(decoded.get(), SGM_FRM_WAVEFORM));
    ASSERT_EQ(waveform->count, 3);
    EXPECT_NEAR(waveform->samples[1], -1.0f, 1e-4f);
    // The start time is not stored as given but centres the waveform on zero: half of 3 samples is
    // 1.5 sample periods.
    EXPECT_EQ(waveform->start_time, -1.5f / 44100.0f);
}

TEST(SgmFields, UnvoicedFramesCarryNoHarmonics)
{
    // The temporary table is gone after this statement, so the encoded frame has to hold its own
    // values. The noise in it still has two harmonics per channel; an f0 of 0 is what leaves them
    // out.
    const frame encoded = encode_sgm_frame(*voiced_frame(0.0f));
    EXPECT_EQ(encoded.fields[8], nullptr);
    // Unlike a missing f0 or missing levels, a null harmonics field is accepted and gives channels
    // with a harmonic count of 0.
    table_ptr decoded(decode_sgm_frame(encoded));
    ASSERT_TRUE(decoded);
    const auto* noise = static_cast<const sgm_noise*>(sgm_member_table_get(decoded.get(), SGM_FRM_NOISE));
    EXPECT_EQ(noise->modulation[0]->count, 0);
}

// A voice tool may hand the encoder amplitudes and samples it could not estimate.
TEST(SgmFields, NonFiniteAmplitudesAndSamplesEncodeAsNothingOrTheFullScale)
{
    const auto source = voiced_frame(220.0f);
    auto* noise = static_cast<sgm_noise*>(sgm_member_table_get(source.get(), SGM_FRM_NOISE));
    // The NaN must not spoil its neighbour of 0.5. The infinity in channel 1 stands beside a
    // finite 0.5, so it is expected to come back as that value.
    noise->modulation[0]->amplitudes[0] = NAN;
    noise->modulation[1]->amplitudes[0] = INFINITY;
    auto* waveform = static_cast<sgm_waveform*>(sgm_member_table_get(source.get(), SGM_FRM_WAVEFORM));
    waveform->samples[0] = NAN;
    // The finite peak here is 1 in magnitude, so minus infinity becomes -1, while the NaN sample
    // becomes 0.
    waveform->samples[2] = -INFINITY;

    table_ptr decoded(decode_sgm_frame(encode_sgm_frame(*source)));
    ASSERT_TRUE(decoded);
    const auto* harmonics = static_cast<const sgm_noise*>(sgm_member_table_get(decoded.get(), SGM_FRM_NOISE))->modulation;
    EXPECT_EQ(harmonics[0]->amplitudes[0], 0.0f);
    EXPECT_NEAR(harmonics[0]->amplitudes[1], 0.5f, 0.01f);
    EXPECT_EQ(harmonics[1]->amplitudes[0], harmonics[1]->amplitudes[1]) << "the largest finite amplitude is the scale";
    const auto* samples = static_cast<const sgm_waveform*>(sgm_member_table_get(decoded.get(), SGM_FRM_WAVEFORM))->samples;
    EXPECT_EQ(samples[0], 0.0f);
    EXPECT_NEAR(samples[1], -1.0f, 1e-4f);
    EXPECT_NEAR(samples[2], -1.0f, 1e-4f);
}

// Swaps one field of an otherwise valid frame, so that a refusal can be put down to that field. A
// null replacement stands for a missing field.
frame damaged(int field, std::unique_ptr<frame::field> replacement)
{
    frame f = encode_sgm_frame(*voiced_frame(220.0f));
    f.fields[static_cast<size_t>(field)] = std::move(replacement);
    return f;
}

std::unique_ptr<frame::field> bytes(std::vector<std::uint8_t> values)
{
    auto field = std::make_unique<frame::byte_field>();
    field->values = std::move(values);
    return field;
}

TEST(SgmFields, FramesThatDoNotFitTheLayoutAreRefused)
{
    // The bytes are copied into a vector within this statement, because the encoded frame they
    // come from is a temporary.
    const auto harmonics = static_cast<const frame::byte_field&>(*encode_sgm_frame(*voiced_frame(220.0f)).fields[8]).values.to_vector();
    std::vector<std::uint8_t> cut(harmonics.begin(), harmonics.end() - 1);
    std::vector<std::uint8_t> trailing = harmonics;
    trailing.push_back(9);
    std::vector<std::uint8_t> huge_count(16, 0);
    // The first four bytes hold the sample count, little-endian, here 2^31 - 1. With no samples
    // behind it, the size check has to refuse it without overflowing.
    huge_count[0] = huge_count[1] = huge_count[2] = 0xFF;
    huge_count[3] = 0x7F;
    struct Case {
        const char* name;
        frame f;
        bool decoded;
    };
    // Field 3 is f0, 6 the levels, 8 the harmonics and 9 the waveform. Sixteen bytes are the
    // waveform's fixed part, so 15 are refused and 16 zero bytes are a valid waveform without
    // samples. One missing byte at the end of the harmonics is fatal, one surplus byte is ignored.
    Case cases[] = {
        {"f0 missing", damaged(3, nullptr), false},
        {"levels missing", damaged(6, nullptr), false},
        {"scalar field holding an array", damaged(0, std::make_unique<frame::float_field>()), false},
        {"harmonics cut in the last phase", damaged(8, bytes(cut)), false},
        {"harmonics with trailing bytes", damaged(8, bytes(trailing)), true},
        {"waveform of 15 bytes", damaged(9, bytes(std::vector<std::uint8_t>(15, 0))), false},
        {"waveform of no samples", damaged(9, bytes(std::vector<std::uint8_t>(16, 0))), true},
        {"waveform count near 2^31", damaged(9, bytes(huge_count)), false},
        {"too few fields", frame(9), false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        table_ptr decoded(decode_sgm_frame(c.f));
        EXPECT_EQ(decoded != nullptr, c.decoded);
    }
}

TEST(SgmFields, TablesStoreTheFramePeriodAsTheirText)
{
    nofs::container c(std::make_unique<nofs::memstream>(4096), true);
    table_ptr config(sgm_create_member_table(12));
    sgm_member_table_attach_as(config.get(), SGM_CFG_FRAME_PERIOD, sgm_create_float(0.005f), sgm_float_kind);
    // The envelope size and channel count must agree with the frames appended later; voiced_frame
    // uses 3 and 2 as well. The size reappears as the fixed count of field 6.
    sgm_member_table_attach_as(config.get(), SGM_CFG_ENVELOPE_SIZE, sgm_create_int(3), sgm_int_kind);
    sgm_member_table_attach_as(config.get(), SGM_CFG_CHANNEL_COUNT, sgm_create_int(2), sgm_int_kind);
    const auto specs = sgm_frame_specs(*config);
    ASSERT_EQ(specs.size(), 10u);
    EXPECT_EQ(specs[6].type, 0x33);
    EXPECT_EQ(specs[6].fixed_count, 3u);
    EXPECT_EQ(specs[7].compression, 0x02);
    ASSERT_TRUE(create_sgm_frame_table(c, "voc", *config));
    ASSERT_TRUE(c.append_frames("voc", {encode_sgm_frame(*voiced_frame(220.0f))}));
    const auto word = read_u32_entry(c, "voc");
    ASSERT_TRUE(word);
    // These are the bits of the float 0.005, the frame period, read back as an unsigned number.
    EXPECT_EQ(*word, 0x3BA3D70Au);
    const auto frames = c.read_frames("voc", 0, -1);
    ASSERT_EQ(frames.size(), 1u);
    table_ptr decoded(decode_sgm_frame(frames[0]));
    ASSERT_TRUE(decoded);
    // Encoding alone returned f0 exactly, so the tolerance is for what storing it in the container
    // loses.
    EXPECT_NEAR(*sgm_member_float(decoded.get(), SGM_FRM_F0), 220.0f, 0.02f);
    // Three bytes are too few for a 32-bit word, and the read reports that instead of padding the
    // value.
    ASSERT_TRUE(c.write_file("short", "abc"));
    EXPECT_FALSE(read_u32_entry(c, "short"));
}

} // namespace
} // namespace qlx
