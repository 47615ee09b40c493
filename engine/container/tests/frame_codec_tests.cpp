/*
 * Checks how frames of typed fields are turned into stored bytes and back, from the bit packing
 * and rounding underneath up to whole batches of frames. Small helpers build a format and a
 * one-field frame, encode them to a string and decode that string again, so that a test can
 * compare exact bytes, values or a refusal. Some tests fix the layout with literal bytes or
 * fingerprints, others round-trip data from seeded generators, and the last ones feed in values
 * and bytes that must be rejected. Batch decoding is held to the same results as decoding frame by
 * frame.
 */
#include "engine/container/bit_pack.h"
#include "engine/container/block_rows.h"
#include "engine/container/byte_io.h"
#include "engine/container/frame_codec.h"
#include "engine/container/rounding.h"
#include "engine/container/tests/bytes.h"
#include "engine/container/tests/frame_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <thread>

namespace nofs {
namespace {

using spec = frame_specs;
using testing::bytes;

// Copies the specs one at a time, because the elements of an initializer list are const. An empty
// list gives a format with no fields, which the refusal test uses.
frame_specs format_of(std::initializer_list<spec::field_spec> fields)
{
    frame_specs specs;
    for (const auto& f : fields)
        specs.fields.push_back(f);
    return specs;
}

// Puts the values into field 0 of a one-field frame, so the format used with it must describe
// exactly one field. Taking the vector by value lets callers pass a temporary that is moved all
// the way in.
frame floats_frame(std::vector<float> values)
{
    frame f(1);
    auto array = std::make_unique<frame::float_field>();
    array->values = std::move(values);
    f.fields[0] = std::move(array);
    return f;
}

// Takes ownership of any single field. To get an absent field, the tests use a plain frame(1),
// whose only slot stays null.
frame scalar_frame(std::unique_ptr<frame::field> value)
{
    frame f(1);
    f.fields[0] = std::move(value);
    return f;
}

// Turns a refusal into a readable marker, so a comparison with expected bytes fails with a clear
// message. Tests that go on to decode the result should first rule the marker out, as it would
// otherwise be decoded like stored data.
std::string encoded(const frame_specs& specs, const frame& value)
{
    std::string out;
    return encode_frame_bytes(specs, value, out) ? out : "<failed>";
}

// Returns null when the bytes are refused, so check the result before using it unless the bytes
// are known to be good.
std::unique_ptr<frame> decoded(const frame_specs& specs, const std::string& stored)
{
    return decode_frame_bytes(specs, reinterpret_cast<const unsigned char*>(stored.data()), stored.size());
}

// The reference points into the frame, which must outlive it. A frame without fields or a field of
// another class throws, which gtest reports as a failure, but the field must not be null.
const value_array<float>& floats_of(const frame& f)
{
    return dynamic_cast<const frame::float_field&>(*f.fields.at(0)).values;
}

TEST(BitPacking, PacksMostSignificantBitFirst)
{
    // In three bits each, the values are 001 010 011 100 101 110 111 000. Regrouped by eight that
    // is 00101001 11001011 10111000, or 29 CB B8. Eight values of width w always fill exactly w
    // bytes.
    const uint16_t threes[8] = { 1, 2, 3, 4, 5, 6, 7, 0 };
    uint8_t packed[16] = {};
    ASSERT_TRUE(bit_pack_dispatcher(packed, threes, 3));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(packed), 3), bytes("29 CB B8"));

    // At width 16 nothing is shifted, so the output shows the byte order: high byte first,
    // whatever the machine uses. The final 0xFFFF is the largest value that still has to be
    // accepted.
    const uint16_t wide[8] = { 0x1234, 0xABCD, 0, 0, 0, 0, 0, 0xFFFF };
    ASSERT_TRUE(bit_pack_dispatcher(packed, wide, 16));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(packed), 4), bytes("12 34 AB CD"));
}

TEST(BitPacking, EveryWidthRoundTripsAndRefusesWhatDoesNotFit)
{
    std::mt19937 random(7);
    for (int width = 1; width <= 16; ++width) {
        SCOPED_TRACE(width);
        uint16_t values[8];
        for (auto& v : values)
            v = static_cast<uint16_t>(random() & ((1u << width) - 1));
        // Sixteen bytes are enough for the widest block, eight values of 16 bits.
        uint8_t packed[16];
        uint16_t back[8];
        ASSERT_TRUE(bit_pack_dispatcher(packed, values, width));
        ASSERT_TRUE(bit_unpack_dispatcher(packed, back, width));
        EXPECT_TRUE(std::equal(values, values + 8, back));
        // 1 << width is the smallest value that needs one more bit, for example 8 at width 3.
        // Width 16 is left out because a uint16_t cannot hold a value too large for it.
        if (width < 16) {
            values[3] = static_cast<uint16_t>(1u << width);
            EXPECT_FALSE(bit_pack_dispatcher(packed, values, width)) << "would spill into its neighbour";
        }
    }
    // Widths 0 and 17 lie just outside the accepted range of 1 to 16. Callers therefore have to
    // handle an empty block themselves, as the next test does by not packing it.
    uint8_t packed[32];
    uint16_t values[8] = {};
    EXPECT_FALSE(bit_pack_dispatcher(packed, values, 0));
    EXPECT_FALSE(bit_unpack_dispatcher(packed, values, 17));
}

TEST(BitPacking, EightBlocksUnpackIntoRowsAsOneByOne)
{
    // Running AVX2 instructions on a processor without them would crash the whole test program, so
    // the check has to come before the call.
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "no AVX2";
    // Every width, blocks both well inside their bytes and at their very end, and empty blocks.
    std::mt19937 random(5);
    for (int first_width = 0; first_width <= 16; ++first_width) {
        SCOPED_TRACE(first_width);
        uint8_t bytes[8][32] = {};
        packed_block blocks[8];
        uint16_t expected[8][8] = {};
        for (int a = 0; a < 8; ++a) {
            // Steps of 3 modulo 17 mix narrow and wide blocks in one call: a first width of 0
            // gives 0, 3, 6, 9, 12, 15, 1, 4. Over the 17 rounds each of the eight positions meets
            // every width from 0 to 16 once.
            const int width = (first_width + 3 * a) % 17;
            uint16_t values[8];
            for (auto& v : values)
                v = static_cast<uint16_t>(random() & ((1u << width) - 1));
            // Odd blocks end on the last byte of their 32-byte buffer and even ones start at its
            // beginning. The third member of the block is true only for the even ones, which have
            // at least 16 more bytes after them.
            const bool at_end = a % 2 == 1;
            uint8_t* start = at_end ? bytes[a] + 32 - width : bytes[a];
            // Noise goes in before packing, so bits picked up from outside the block show as wrong
            // values. A block of width 0 keeps its noise and must still unpack to the zeros in
            // expected.
            for (int b = 0; b < 32; ++b)
                bytes[a][b] = static_cast<uint8_t>(random());
            if (width > 0) {
                ASSERT_TRUE(bit_pack_dispatcher(start, values, width));
                std::copy(values, values + 8, expected[a]);
            }
            blocks[a] = { start, width, !at_end };
        }
        // The rows are 12 wide although only eight columns are compared, so the row stride is
        // tested apart from the block count. The result is transposed: row i holds value i of
        // every block.
        int32_t rows[8][12];
        unpack_block_rows_avx2(blocks, &rows[0][0], 12);
        for (int i = 0; i < 8; ++i)
            for (int a = 0; a < 8; ++a)
                EXPECT_EQ(rows[i][a], expected[a][i]) << "value " << i << " of block " << a;
    }
}

TEST(Rounding, MatchesRoundfIncludingHalves)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> spread(-200000.0f, 200000.0f);
    for (int i = 0; i < 100000; ++i) {
        // The first 1000 inputs run from -250 to 249.5 in steps of one half, so every second one
        // is a tie. At i = 501 the input 0.5 must give 1, and at i = 499 the input -0.5 must give
        // -1, away from zero.
        const float v = i < 1000 ? (i - 500) * 0.5f : spread(random);
        ASSERT_EQ(round_half_away(v), std::roundf(v)) << v;
    }
    // Far beyond any integer type, so a shortcut through an integer conversion would not survive
    // this input.
    EXPECT_EQ(round_half_away(1e30f), 1e30f);
}

TEST(FrameCodec, StoresTheDocumentedBytes)
{
    // The 0x32 arrays below start directly with their count, while the 0x10 and 0x20 scalars start
    // with a byte that is 01 when present and 00 when absent.
    const spec::field_spec delta16(0x32, spec::COMP_QUANT16 | spec::COMP_SETRANGE | spec::COMP_SPRINTZ, 0, 0.0f, 1.0f);
    const spec::field_spec delta8(0x32, spec::COMP_QUANT8 | spec::COMP_SETRANGE | spec::COMP_SPRINTZ, 0, 0.0f, 1.0f);
    const spec::field_spec quant10(0x32, spec::COMP_QUANT10 | spec::COMP_SETRANGE, 0, 0.0f, 1023.0f);
    const spec::field_spec byte_scalar(0x20, spec::COMP_QUANT8 | spec::COMP_SETRANGE, 0, 0.0f, 1.0f);
    // Arrays start with a 32-bit little-endian count. Delta coding adds a 16-bit first code, even
    // for an empty array, and then the block widths. For eight times 0.5, 0.5 * 65535 = 32767.5
    // rounds to 32768, stored as 00 80, and the single width is 0. In the 8-bit case 24 values
    // make three blocks, whose widths take two bytes at four bits each. The 10-bit codes are
    // packed four to five bytes, so the fifth value, 1023, opens a second group: FF C0 00 00 00.
    struct Case {
        const char* name;
        frame_specs specs;
        frame value;
        std::string expected;
    } cases[] = {
        { "eight equal values need no block data", format_of({ delta16 }), floats_frame(std::vector<float>(8, 0.5f)),
            bytes("08 00 00 00 00 80 00") },
        { "an empty delta-coded array", format_of({ delta16 }), floats_frame({}), bytes("00 00 00 00 00 00") },
        { "odd block count leaves the last low nibble 0", format_of({ delta8 }), floats_frame(std::vector<float>(24, 0.0f)),
            bytes("18 00 00 00 00 00 00 00") },
        { "10-bit codes pad the last group with zeros", format_of({ quant10 }), floats_frame({ 1, 2, 3, 4, 1023 }),
            bytes("05 00 00 00 00 40 20 0C 04 FF C0 00 00 00") },
        { "integer saturated to 16 bits", format_of({ { 0x10, spec::COMP_QUANT16 } }),
            scalar_frame(std::make_unique<frame::iscalar_field>(40000)), bytes("01 FF 7F") },
        { "integer saturated to 8 bits", format_of({ { 0x10, spec::COMP_QUANT8 } }),
            scalar_frame(std::make_unique<frame::iscalar_field>(-200)), bytes("01 80") },
        { "float above its range", format_of({ byte_scalar }), scalar_frame(std::make_unique<frame::fscalar_field>(2.0f)),
            bytes("01 FF") },
        { "NaN counts as the top of the range", format_of({ byte_scalar }),
            scalar_frame(std::make_unique<frame::fscalar_field>(std::nanf(""))), bytes("01 FF") },
        { "absent field", format_of({ byte_scalar }), frame(1), bytes("00") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encoded(c.specs, c.value), c.expected);
    }
}

TEST(FrameCodec, ScalarsDecodeSaturatedAndClamped)
{
    // Needs bytes that decode, since neither the frame nor the field is checked for null. The
    // value is returned by copy because the frame dies with the lambda.
    auto integer = [](const std::string& stored, uint8_t compression) {
        auto f = decoded(format_of({ { 0x10, compression } }), stored);
        return dynamic_cast<frame::iscalar_field&>(*f->fields[0]).value;
    };
    // These are the bytes that 40000 and -200 were stored as above: saturation is not undone, and
    // what comes back is the limit of the code size.
    EXPECT_EQ(integer(bytes("01 FF 7F"), spec::COMP_QUANT16), 32767);
    EXPECT_EQ(integer(bytes("01 80"), spec::COMP_QUANT8), -128);
    auto f = decoded(format_of({ { 0x20, spec::COMP_QUANT8 | spec::COMP_SETRANGE, 0, 0.0f, 1.0f } }), bytes("01 FF"));
    EXPECT_EQ(dynamic_cast<frame::fscalar_field&>(*f->fields[0]).value, 1.0f);
}

TEST(FrameCodec, QuantizedArraysRoundTripWithinOneStep)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> signal(-3.0f, 5.0f);
    const uint8_t set = spec::COMP_SETRANGE;
    // The range from -3 to 5 is 8 wide, so 8-bit codes lie 8 / 255, about 0.031, apart and
    // rounding may cost half of that. Uncompressed floats have step 0 and must match within the
    // small allowance for float arithmetic.
    struct Case {
        uint8_t compression;
        float step;
    } cases[] = {
        { spec::COMP_QUANT16 | spec::COMP_SPRINTZ, 8.0f / 65535 },
        { spec::COMP_QUANT10 | spec::COMP_SPRINTZ, 8.0f / 1023 },
        { spec::COMP_QUANT8 | spec::COMP_SPRINTZ, 8.0f / 255 },
        { spec::COMP_QUANT16 | spec::COMP_SPRINTZ | set, 8.0f / 65535 },
        { spec::COMP_QUANT16, 8.0f / 65535 },
        { spec::COMP_QUANT10 | set, 8.0f / 1023 },
        { spec::COMP_QUANT8, 8.0f / 255 },
        { 0, 0.0f },
    };
    for (const auto& c : cases) {
        // 7, 8 and 9 surround the block size of eight, and 61 ends in a partial block.
        for (size_t n : { 1, 7, 8, 9, 61, 300 }) {
            SCOPED_TRACE(::testing::PrintToString(int(c.compression)) + " n=" + std::to_string(n));
            std::vector<float> values(n);
            float walk = 1.0f;
            // The 300-value arrays use independent draws, whose large jumps need wide residuals.
            // The shorter ones move by -0.15 to 0.25 per value, which keeps the residuals small.
            for (auto& v : values)
                v = n == 300 ? signal(random) : (walk = std::clamp(walk + signal(random) * 0.05f, -3.0f, 5.0f));
            const auto specs = format_of({ { 0x30, c.compression, 0, -3.0f, 5.0f } });
            const std::string stored = encoded(specs, floats_frame(values));
            ASSERT_NE(stored, "<failed>");
            auto back = decoded(specs, stored);
            ASSERT_NE(back, nullptr);
            const auto& x = floats_of(*back);
            ASSERT_EQ(x.size(), n);
            for (size_t i = 0; i < n; ++i)
                ASSERT_NEAR(x[i], values[i], c.step * 0.5f + 1e-5f) << i;
        }
    }
}

TEST(FrameCodec, ABlockNeedingAllBitsIsStoredRawAndPredictsTheNext)
{
    std::vector<float> values(16, 0.0f);
    values[3] = 1.0f; // a jump from code 0 to 65535 needs a 17-bit residual, so the block goes raw
    // The second block starts at code 65535 while the raw block ended at 0. It decodes correctly
    // only if the raw block's last codes are carried over as the starting point for prediction.
    for (int i = 8; i < 16; ++i)
        values[i] = 1.0f;
    const auto specs = format_of({ { 0x32, spec::COMP_QUANT16 | spec::COMP_SETRANGE | spec::COMP_SPRINTZ, 0, 0.0f, 1.0f } });
    const std::string stored = encoded(specs, floats_frame(values));
    // Byte 6 is the first width, after four bytes of count and two of first code.
    EXPECT_EQ(static_cast<unsigned char>(stored[6]), 16u) << "first block width";
    auto back = decoded(specs, stored);
    ASSERT_NE(back, nullptr);
    // Exact comparison works because 0 and 1 are the ends of the range and fall exactly on codes 0
    // and 65535.
    EXPECT_EQ(floats_of(*back), values);
}

TEST(FrameCodec, DeltaCodingIsLosslessOnTheCodes)
{
    // Long random walks over the 16-bit codes make the predictor meet every kind of rounding.
    std::mt19937 random(5);
    std::uniform_int_distribution<int> step(-400, 400);
    const auto specs = format_of({ { 0x32, spec::COMP_QUANT16 | spec::COMP_SETRANGE | spec::COMP_SPRINTZ, 0, 0.0f, 1.0f } });
    for (int walk = 0; walk < 20; ++walk) {
        std::vector<float> values(5000);
        int code = 30000;
        for (auto& v : values) {
            code = std::clamp(code + step(random), 0, 65535);
            // Each value lies on a code, so quantizing must find that code again and decoding must
            // return the identical float. Any difference then comes from the prediction or the
            // residuals, not from rounding the input.
            v = static_cast<float>(code) / 65535.0f;
        }
        auto back = decoded(specs, encoded(specs, floats_frame(values)));
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(floats_of(*back), values) << "walk " << walk;
    }
}

TEST(FrameCodec, DecodingManyFramesAtOnceMatchesOneByOne)
{
    // Delta-coded arrays of different lengths, some absent, in every code size.
    const auto specs = format_of({
        { 0x30, spec::COMP_QUANT8 | spec::COMP_SPRINTZ },
        { 0x32, spec::COMP_QUANT10 | spec::COMP_SPRINTZ },
        { 0x30, spec::COMP_QUANT16 | spec::COMP_SPRINTZ | spec::COMP_SETRANGE, 0, -1.0f, 1.0f },
    });
    std::mt19937 random(9);
    std::uniform_real_distribution<float> signal(-1.0f, 1.0f);
    std::vector<std::string> stored;
    for (int k = 0; k < 21; ++k) {
        frame value(3);
        for (int i = 0; i < 3; ++i) {
            // Leaves out field 0 in even frames and field 2 in every fourth; frame 4 has only
            // field 1. Field 1 is always there because its 0x32 spec is a required one.
            if (i != 1 && k % (i + 2) == 0)
                continue;
            auto array = std::make_unique<frame::float_field>();
            // Lengths vary from 0 to 40 so that arrays in one batch end at different blocks. Frame
            // 11 gives 11 * 7 + 5 = 82, a multiple of 41, so its field 1 is present but empty.
            array->init(static_cast<uint64_t>((k * 7 + i * 5) % 41));
            float walk = 0.0f;
            for (auto& v : array->values)
                v = walk = std::clamp(walk + 0.2f * signal(random), -1.0f, 1.0f);
            value.fields[i] = std::move(array);
        }
        stored.push_back(encoded(specs, value));
    }
    // The spans only point into the strings, so stored must not grow or change while they are in
    // use.
    std::vector<frame_bytes> spans;
    for (const auto& bytes : stored)
        spans.push_back({ reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size() });
    std::vector<frame> together;
    ASSERT_TRUE(decode_frames_bytes(specs, spans.data(), spans.size(), together));
    ASSERT_EQ(together.size(), stored.size());
    for (size_t k = 0; k < stored.size(); ++k)
        EXPECT_TRUE(together[k].approx_equal(*decoded(specs, stored[k]), 0.0f)) << k;

    // A single missing byte in one of the 21 frames must fail the whole call, not just that frame.
    spans[13].size -= 1;
    together.clear();
    EXPECT_FALSE(decode_frames_bytes(specs, spans.data(), spans.size(), together)) << "one frame cut short";
}

TEST(FrameCodec, DecodedFieldsLiveOnAfterTheirFramesOnAnyThread)
{
    // Decoded fields share memory; each must stay valid for as long as any owner keeps it,
    // whichever thread lets go of the others.
    const auto specs = testing::voice_format();
    std::vector<std::string> stored;
    for (int k = 0; k < 3000; ++k)
        stored.push_back(encoded(specs, testing::voice_frame(k)));
    std::vector<frame_bytes> spans;
    for (const auto& bytes : stored)
        spans.push_back({ reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size() });
    std::vector<frame> frames;
    ASSERT_TRUE(decode_frames_bytes(specs, spans.data(), spans.size(), frames));

    // Takes one field out and leaves a null in its frame, so later code must not touch field 1 of
    // frame 1234. This field, the copy of frame 2999 and the arrays taken below all have to
    // outlive the other frames.
    std::unique_ptr<frame::field> kept = std::move(frames[1234].fields[1]);
    const frame copy = frames[2999];
    // Values moved or copied out of a decoded array are the taker's own.
    auto& envelope = dynamic_cast<frame::float_field&>(*frames[42].fields[1]).values;
    const value_array<float> moved = std::move(envelope);
    value_array<float> copied = moved;
    // Changes only the copy. If it shared memory with moved, the comparison of moved with a fresh
    // decode at the end would fail.
    copied[0] += 1.0f;
    const std::vector<float> taken = std::move(dynamic_cast<frame::float_field&>(*frames[43].fields[1]).values).to_vector();
    // Mixes a separately allocated field in with decoded ones, so releasing the frame has to cope
    // with both kinds.
    frames[7].fields[0] = std::make_unique<frame::fscalar_field>(1.0f);
    // New values set on decoded arrays, from several threads, are freed with their frames.
    std::vector<std::thread> releasers;
    // Each thread takes every fourth frame from its own start, so no frame is touched by two
    // threads. What they do have in common is the memory behind the decoded fields, which is
    // released from all of them at once.
    for (size_t part = 0; part < 4; ++part)
        releasers.emplace_back([&frames, part] {
            for (size_t k = part; k < frames.size(); k += 4) {
                auto& bands = dynamic_cast<frame::float_field&>(*frames[k].fields[2]).values;
                bands = std::vector<float>(100, static_cast<float>(k));
                // Replaces the values a second time, now with an array built from the current
                // ones, so the storage set one line earlier has to be released too.
                bands = value_array<float>(bands);
                ASSERT_EQ(bands.size(), 100u);
                ASSERT_EQ(bands[99], static_cast<float>(k));
                frames[k].fields.clear();
            }
        });
    for (auto& releaser : releasers)
        releaser.join();
    // Clearing has to wait for the joins, because the threads still index into the vector.
    frames.clear();

    const auto again = decoded(specs, stored[1234]);
    EXPECT_EQ(dynamic_cast<const frame::float_field&>(*kept).values,
        dynamic_cast<const frame::float_field&>(*again->fields[1]).values);
    EXPECT_TRUE(copy.approx_equal(*decoded(specs, stored[2999]), 0.0f));
    // The explicit return type forces a copy; the decoded frame is a temporary that is gone when
    // the lambda returns.
    const auto envelope_of = [&](int k) -> value_array<float> {
        return dynamic_cast<const frame::float_field&>(*decoded(specs, stored[k])->fields[1]).values;
    };
    EXPECT_EQ(moved, envelope_of(42));
    EXPECT_NE(copied, moved);
    EXPECT_EQ(envelope_of(43), taken);
}

// Frames for every quantized array kind, with widths, raw blocks, codes that wrap around and
// truncations drawn from a fixed generator: stored files were made by the decoder as it was,
// so the decoded bits must never change. The fingerprint folds every decoded float's bits.
std::vector<std::string> pinned_frames(int bits, bool delta_coded, std::mt19937& random)
{
    // Every byte comes straight from the generator, whose sequence the C++ standard fixes, and not
    // from a distribution, which may differ between libraries. Adding, removing or reordering a
    // draw changes all later frames and with them the fingerprints.
    std::vector<std::string> frames;
    for (int k = 0; k < 37; ++k) {
        std::string stored;
        const uint32_t n = random() % 70;
        append_le(stored, n);
        if (!delta_coded) {
            // Two bytes per value cover the widest code, and the spare eight cover the padding of
            // the last 10-bit group. Bytes left over after the array must not make decoding fail.
            for (uint32_t b = 0; b < 2 * n + 8; ++b)
                stored.push_back(static_cast<char>(random()));
            frames.push_back(stored);
            continue;
        }
        stored.push_back(static_cast<char>(random()));
        stored.push_back(static_cast<char>(random()));
        // Each round writes two blocks of eight values, even when the array ends in the first.
        // With n = 20 three blocks are needed and four are written, so the decoder also meets
        // surplus data and a low nibble that is not 0.
        for (uint32_t j = 0; j < n; j += 16) {
            const int first = static_cast<int>(random() % (bits + 1));
            const int second = static_cast<int>(random() % (bits + 1));
            // A 16-bit block can have width 16, which does not fit in four bits, so each block
            // gets its own width byte in front of its data. For smaller codes both widths share
            // one byte, the first in the high half, ahead of both blocks.
            if (bits == 16)
                stored.push_back(static_cast<char>(first));
            else
                stored.push_back(static_cast<char>(first << 4 | second));
            for (int b = 0; b < first; ++b)
                stored.push_back(static_cast<char>(random()));
            if (bits == 16)
                stored.push_back(static_cast<char>(second));
            for (int b = 0; b < second; ++b)
                stored.push_back(static_cast<char>(random()));
        }
        frames.push_back(stored);
    }
    return frames;
}

TEST(FrameCodec, DecodedValuesStayBitForBit)
{
    struct Case {
        uint8_t compression;
        int bits;
        uint64_t fingerprint;
    };
    const Case cases[] = {
        { spec::COMP_QUANT8 | spec::COMP_SPRINTZ | spec::COMP_SETRANGE, 8, 6460012265157337357u },
        { spec::COMP_QUANT10 | spec::COMP_SPRINTZ | spec::COMP_SETRANGE, 10, 3751038301580393482u },
        { spec::COMP_QUANT16 | spec::COMP_SPRINTZ | spec::COMP_SETRANGE, 16, 3547308941821851084u },
        { spec::COMP_QUANT16 | spec::COMP_SETRANGE, 16, 223971134489308128u },
        { spec::COMP_QUANT8 | spec::COMP_SETRANGE, 8, 3850130592821332461u },
        { spec::COMP_QUANT10 | spec::COMP_SETRANGE, 10, 4159056022204227852u },
    };
    // One generator runs through all the cases, so a new case belongs at the end; anywhere else it
    // would change the data, and the fingerprints, of those after it.
    std::mt19937 random(11);
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.compression));
        const auto specs = format_of({ { 0x32, c.compression, 0, -12.0f, 4.3f } });
        const auto stored = pinned_frames(c.bits, (c.compression & spec::COMP_SPRINTZ) != 0, random);
        std::vector<frame_bytes> spans;
        for (const auto& frame_bytes : stored)
            spans.push_back({ reinterpret_cast<const unsigned char*>(frame_bytes.data()), frame_bytes.size() });
        std::vector<frame> together;
        ASSERT_TRUE(decode_frames_bytes(specs, spans.data(), spans.size(), together));
        uint64_t fingerprint = 14695981039346656037u;
        for (size_t k = 0; k < stored.size(); ++k) {
            // Ties the single-frame decoder to the batch, so the fingerprint taken from the batch
            // holds for both.
            ASSERT_TRUE(together[k].approx_equal(*decoded(specs, stored[k]), 0.0f)) << k;
            for (float v : floats_of(together[k])) {
                uint32_t value_bits = 0;
                // Folding the raw bits catches changes that comparing floats would miss, such as
                // 0.0 turning into -0.0. Multiplying after each xor makes the order of the values
                // count as well.
                std::memcpy(&value_bits, &v, sizeof v);
                fingerprint = (fingerprint ^ value_bits) * 1099511628211u;
            }
        }
        EXPECT_EQ(fingerprint, c.fingerprint);
    }
}

TEST(FrameCodec, RefusesFramesThatDoNotFitTheFormat)
{
    const auto fixed = format_of({ { 0x33, spec::COMP_QUANT16, 4 } });
    const auto ranged10 = format_of({ { 0x32, spec::COMP_QUANT10 | spec::COMP_SETRANGE, 0, 0.0f, 1.0f } });
    const auto ranged_delta = format_of({ { 0x32, spec::COMP_QUANT16 | spec::COMP_SPRINTZ | spec::COMP_SETRANGE, 0, 0.0f, 1.0f } });
    const auto required = format_of({ { 0x12, 0 } });
    // Arrays are stricter than scalars: a scalar above its range or NaN is stored as the top code,
    // while here 1.01 in a 10-bit array and a delta-coded NaN make the whole frame fail.
    struct Case {
        const char* name;
        frame_specs specs;
        frame value;
    } cases[] = {
        { "more fields than the format", format_of({}), floats_frame({ 1 }) },
        { "fixed count not met", fixed, floats_frame({ 1, 2, 3 }) },
        { "required field absent", required, frame(1) },
        { "field of another class", required, floats_frame({ 1 }) },
        { "10-bit value above its range", ranged10, floats_frame({ 0.5f, 1.01f }) },
        { "delta-coded value below its range", ranged_delta, floats_frame({ 0.5f, -0.01f }) },
        { "delta-coded NaN", ranged_delta, floats_frame({ std::nanf("") }) },
        { "format breaking its rules", format_of({ { 0x30, spec::COMP_QUANT16 | spec::COMP_QUANT8 } }), floats_frame({ 1 }) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode_frame(c.specs, c.value), nullptr);
    }
}

TEST(FrameCodec, DamagedFramesFailToDecode)
{
    const auto delta16 = format_of({ { 0x32, spec::COMP_QUANT16 | spec::COMP_SETRANGE | spec::COMP_SPRINTZ, 0, 0.0f, 1.0f } });
    const auto delta8 = format_of({ { 0x32, spec::COMP_QUANT8 | spec::COMP_SETRANGE | spec::COMP_SPRINTZ, 0, 0.0f, 1.0f } });
    const auto plain = format_of({ { 0x32, 0 } });
    // The two width cases carry as many zero bytes as the bad width asks for, 17 for 0x11 and 9
    // for the high nibble of 0x90, so only the width itself can cause the refusal. The specs are
    // held by reference and must stay alive as long as the cases.
    struct Case {
        const char* name;
        const frame_specs& specs;
        std::string stored;
    } cases[] = {
        { "width above 16", delta16, bytes("08 00 00 00 00 00 11") + std::string(17, '\0') },
        { "width above the code size", delta8, bytes("08 00 00 00 00 00 90") + std::string(9, '\0') },
        { "count far beyond the bytes", delta16, bytes("FF FF FF FF 00 00 00") },
        { "plain floats cut short", plain, bytes("02 00 00 00 00 00 80 3F") },
        { "no bytes at all", plain, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decoded(c.specs, c.stored), nullptr);
    }
}

TEST(FrameCodec, EveryTruncationOfAValidFrameFails)
{
    // Combines delta-coded, scalar, byte and fixed-count 10-bit fields, so the cuts fall into
    // every kind of data, including counts and widths.
    const auto specs = format_of({
        { 0x30, spec::COMP_QUANT16 | spec::COMP_SPRINTZ },
        { 0x12, spec::COMP_QUANT16 },
        { 0x00, 0 },
        { 0x31, spec::COMP_QUANT10, 6 },
    });
    frame value(4);
    auto a = std::make_unique<frame::float_field>();
    a->values = { 0.1f, 0.5f, 0.7f, 0.2f, 0.9f, -1.0f, 3.0f, 2.0f, 1.0f, 0.0f };
    value.fields[0] = std::move(a);
    value.fields[1] = std::make_unique<frame::iscalar_field>(12);
    auto b = std::make_unique<frame::byte_field>();
    b->values = { 9, 8, 7 };
    value.fields[2] = std::move(b);
    auto c = std::make_unique<frame::float_field>();
    c->values = { 1, 2, 3, 4, 5, 6 };
    value.fields[3] = std::move(c);

    const std::string stored = encoded(specs, value);
    // The full frame has to decode first; otherwise the loop below would pass for a frame that is
    // broken anyway.
    ASSERT_NE(decoded(specs, stored), nullptr);
    EXPECT_TRUE(decoded(specs, stored)->approx_equal(value, 0.01f));
    // Starts with no bytes at all and stops one byte short of the full frame. The longest cut
    // removes only the end of the last 10-bit group, which must be complete even where it holds
    // padding.
    for (size_t cut = 0; cut < stored.size(); ++cut)
        EXPECT_EQ(decoded(specs, stored.substr(0, cut)), nullptr) << cut;
}

} // namespace
} // namespace nofs
