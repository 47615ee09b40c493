/*
 * Checks how a frame_specs becomes stored bytes and how those bytes become a frame_specs again.
 * Table-driven cases build one-field formats from raw type and compression bytes, so a change to a
 * flag's stored value shows up here as well as a change to the layout. The round trip compares
 * both single members and the serialized bytes. The damaged inputs check how many fields are kept
 * when reading stops early.
 */
#include "engine/container/frame_specs.h"
#include "engine/container/tests/bytes.h"

#include <gtest/gtest.h>

namespace nofs {
namespace {

using spec = frame_specs;
using testing::bytes;

// A refused format becomes the text "<null>", so a mismatch prints readably and the null stream is
// not dereferenced.
std::string serialized(const frame_specs& specs)
{
    auto format = serialize_frame_format(specs);
    return format ? stream_to_string(*format) : "<null>";
}

frame_specs one_field(spec::field_spec field)
{
    frame_specs specs;
    specs.fields.push_back(std::move(field));
    return specs;
}

TEST(FrameFormat, SerializesToTheStoredBytes)
{
    // The bytes are a little-endian 16-bit field count, then a type byte and a compression byte
    // per field. The fixed array with a range adds its count 80 as 50 00 00 00 and then two
    // floats, 0 and 1, the latter as 00 00 80 3F.
    struct Case {
        const char* name;
        frame_specs specs;
        std::string expected;
    } cases[] = {
        { "no fields", {}, bytes("00 00") },
        { "plain float array", one_field({ 0x30, 0x00 }), bytes("01 00 30 00") },
        { "fixed 16-bit array with a range", one_field({ 0x31, 0x11, 80, 0.0f, 1.0f }),
            bytes("01 00 31 11 50 00 00 00 00 00 00 00 00 00 80 3F") },
        { "integer scalar narrowed to 16 bits", one_field({ 0x10, 0x01 }), bytes("01 00 10 01") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(serialized(c.specs), c.expected);
    }
}

TEST(FrameFormat, RefusesFormatsThatEncoderAndDecoderWouldReadDifferently)
{
    // Sets the stored value before the field moves into the format, which lets a case pair a type
    // byte with a value of a different kind.
    auto with_value = [](uint8_t type, std::unique_ptr<frame::field> value) {
        spec::field_spec field(type, 0);
        field.value = std::move(value);
        return one_field(std::move(field));
    };
    // The second byte combines bits: 0x10 is the range, 0x20 the delta coding, and 0x01, 0x02 and
    // 0x04 are quantizations. So 0x14 is a range with 10 bits, and 0x03 asks for two quantizations
    // at once.
    struct Case {
        const char* name;
        frame_specs specs;
    } cases[] = {
        { "float scalar quantized without a range", one_field({ 0x20, 0x02 }) },
        { "float scalar with a range but no quantization", one_field({ 0x20, 0x10 }) },
        { "float scalar at 10 bits", one_field({ 0x20, 0x14 }) },
        { "float scalar delta coded", one_field({ 0x20, 0x31 }) },
        { "float array delta coded without quantization", one_field({ 0x30, 0x20 }) },
        { "float array with two quantizations", one_field({ 0x30, 0x03 }) },
        { "integer scalar at 10 bits", one_field({ 0x10, 0x04 }) },
        { "byte array delta coded", one_field({ 0x00, 0x20 }) },
        { "stored value missing", one_field({ 0x14, 0x00 }) },
        { "stored value of another kind", with_value(0x14, std::make_unique<frame::fscalar_field>(1.0f)) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(serialize_frame_format(c.specs), nullptr);
        // The table content must come back empty too, without the offset or the text, so a caller
        // cannot store a table whose format was refused.
        EXPECT_EQ(frame_table_content(c.specs, "text", 0), "");
    }
}

TEST(FrameFormat, ReadsBackWhatItWrote)
{
    frame_specs specs;
    specs.fields.emplace_back(0x30 | spec::FLAG_FIXED | spec::FLAG_REQUIRED, spec::COMP_QUANT16 | spec::COMP_SETRANGE, 80, -2.0f, 3.5f);
    specs.fields.emplace_back(spec::TYPE_ISCALAR | spec::FLAG_VALUE, spec::COMP_QUANT8);
    specs.fields.back().value = std::make_unique<frame::iscalar_field>(-7);
    specs.fields.emplace_back(spec::TYPE_BYTE | spec::FLAG_VALUE, 0);
    auto stored = std::make_unique<frame::byte_field>();
    stored->values = { 1, 2, 3 };
    specs.fields.back().value = std::move(stored);
    specs.fields.emplace_back(spec::TYPE_FLOAT | spec::FLAG_VALUE, 0);
    auto floats = std::make_unique<frame::float_field>();
    floats->values = {};
    specs.fields.back().value = std::move(floats);

    auto format = serialize_frame_format(specs);
    ASSERT_NE(format, nullptr);
    // Reading starts at the stream's position, so the test rewinds instead of relying on where
    // serialization left it.
    ASSERT_TRUE(format->seek(0));
    frame_specs read;
    ASSERT_TRUE(read_frame_format(*format, read));
    ASSERT_EQ(read.fields.size(), 4u);
    EXPECT_EQ(read.fields[0].fixed_count, 80u);
    EXPECT_EQ(read.fields[0].range_low, -2.0f);
    EXPECT_EQ(read.fields[0].range_high, 3.5f);
    // The reference form of dynamic_cast throws when the value has another kind, so a wrong kind
    // fails the test rather than reading through a null pointer.
    EXPECT_EQ(dynamic_cast<frame::iscalar_field&>(*read.fields[1].value).value, -7);
    EXPECT_EQ(dynamic_cast<frame::byte_field&>(*read.fields[2].value).values, (std::vector<uint8_t> { 1, 2, 3 }));
    EXPECT_EQ(read.fields[3].value->count(), 0u) << "an empty stored array reads back";
    // Covers the types and compressions not compared one by one. The original format is already
    // known to serialize, so two refusals cannot match here as "<null>".
    EXPECT_EQ(serialized(read), serialized(specs));
}

TEST(FrameFormat, ReadingDamagedBytesFailsWithoutSizingAnythingByTheirCounts)
{
    // The two oversized counts claim 4294967295 bytes and 1073741824 floats with a few bytes
    // present. The float count times 4 is 2^32, which would wrap to 0 in 32-bit arithmetic.
    struct Case {
        const char* name;
        std::string stored;
        // Fields completed before reading stopped. The short list declares two and keeps the one
        // it holds, while a field that fails midway is not kept.
        size_t fields_read;
        bool ok;
    } cases[] = {
        { "other kind with a value flag reads no value", bytes("01 00 44 00"), 1, true },
        { "short field list", bytes("02 00 30 00"), 1, false },
        { "byte value counting past the end", bytes("01 00 04 00 FF FF FF FF 01 02"), 0, false },
        { "float value counting past the end", bytes("01 00 34 00 00 00 00 40 01 02 03 04"), 0, false },
        { "range cut short", bytes("01 00 30 11 00 00"), 0, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        memstream source(c.stored.data(), c.stored.size(), 0);
        frame_specs read;
        EXPECT_EQ(read_frame_format(source, read), c.ok);
        EXPECT_EQ(read.fields.size(), c.fields_read);
    }
}

TEST(FrameTableContent, PutsOffsetFormatAndTextTogether)
{
    // In order: the offset in 8 little-endian bytes, the 2-byte format with no fields, the text
    // length 2 in 4 bytes, and the text without a terminator.
    EXPECT_EQ(frame_table_content(frame_specs {}, "hi", 0x0102),
        bytes("02 01 00 00 00 00 00 00  00 00  02 00 00 00") + "hi");
}

} // namespace
} // namespace nofs
