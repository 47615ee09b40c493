/*
 * Feeds hand-built bytes and text to the configuration readers, and sends records through the
 * writers and back. A binary item carries its own kind, index, key and value count, whereas a text
 * line holds only a name and values, so the text reader needs the record to tell it the kind. Both
 * readers yield the same items, which read_record then hands to a record. The binary cases
 * concentrate on counts and lengths that the data cannot honour, the text cases on how lines split
 * into values.
 */
#include "engine/voicedb/types/byte_cursor.h"
#include "engine/voicedb/types/config_file.h"
#include "engine/voicedb/types/database_config.h"
#include "engine/voicedb/types/scramble.h"
#include "engine/voicedb/types/sub_config.h"

#include <gtest/gtest.h>

namespace qlx {
namespace {

using config::item;

// Builds binary configuration bytes piece by piece.
struct config_bytes {
    config_bytes& u32(std::uint32_t v) { append_le(data, v); return *this; }
    config_bytes& i32(std::int32_t v) { append_le(data, v); return *this; }
    config_bytes& f64(double v) { append_le(data, v); return *this; }
    // A 16-bit length goes first, then the bytes with no terminator, which is the string form
    // under the mark 0xFEFF. The length must stay within 32767 to survive the cast.
    config_bytes& str(const std::string& s)
    {
        append_le(data, static_cast<std::int16_t>(s.size()));
        data += s;
        return *this;
    }
    config_bytes& raw(const std::string& s) { data += s; return *this; }
    std::string data;
};

// Passes on only the items; an empty result is how the reader reports bytes it could not use.
std::vector<item> read_binary(const std::string& bytes)
{
    config::database record;
    config_binary reader;
    return reader.read(record, bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

// Counts the calls to finalize, so that a test can tell a failed read from one that went on to
// complete the record.
class finalize_counter final : public config::database {
public:
    void finalize() override { ++finalized; }
    int finalized = 0;
};

TEST(ConfigBinary, MalformedDataReadsAsNothing)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    // An item count of zero is a failure too, not an empty record. A negative or huge count must
    // be refused before it drives a loop or an allocation: terminated strings may end at the end
    // of the data, so 2147483647 of them could otherwise be read as empty strings from no bytes at
    // all.
    const Case cases[] = {
        {"header only, no items", config_bytes().u32(0xFEFF).i32(0).data},
        {"count 1, item missing", config_bytes().u32(0xFEFF).i32(1).data},
        {"wrong version mark", config_bytes().u32(0xFEFD).i32(1).i32(0).i32(0).str("k").i32(0).data},
        {"second number cut short",
         config_bytes().u32(0xFEFF).i32(2).i32(0).i32(0).str("a").i32(1).raw("x").i32(1).i32(1).str("b").i32(2).f64(1).raw("abc").data},
        {"negative string length", config_bytes().u32(0xFEFF).i32(1).i32(0).i32(0).i32(-1).data},
        {"string count far beyond the data", config_bytes().u32(0xFEFF).i32(1).i32(0).i32(0).str("k").i32(0x7FFFFFFF).data},
        {"terminated strings from nothing", config_bytes().u32(0xFEFE).i32(1).i32(3).i32(0).raw(std::string("k\0", 2)).i32(0x7FFFFFFF).data},
        {"short data", std::string("\xFF\xFE\x00", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(read_binary(c.bytes).empty());
        finalize_counter record;
        config_binary reader;
        EXPECT_FALSE(reader.read_record(record, c.bytes.data(), static_cast<std::int32_t>(c.bytes.size())));
        EXPECT_EQ(record.finalized, 0);
    }
}

TEST(ConfigBinary, ReadsEveryKindAndIgnoresTrailingBytes)
{
    // Kind 3 keeps its count as its first string, so -1 and 0 come back as text with no names
    // after them. Kind 7 is unknown and its 5 announces values that are not there; the next item
    // has to start right behind that count. Flags are stored as 32-bit numbers, and -1 reads as
    // true because it is not zero.
    const std::string bytes = config_bytes()
                                  .u32(0xFEFF)
                                  .i32(4)
                                  .i32(3).i32(7).str("blk").i32(-1)
                                  .i32(7).i32(8).str("odd").i32(5)
                                  .i32(2).i32(9).str("flg").i32(2).i32(-1).i32(0)
                                  .i32(3).i32(10).str("blk").i32(0)
                                  .raw("trailing")
                                  .data;
    const auto items = read_binary(bytes);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].strings, (std::vector<std::string> {"-1"}));
    EXPECT_EQ(items[0].index, 7);
    EXPECT_TRUE(items[1].strings.empty()) << "an unknown kind ends after its count";
    EXPECT_EQ(items[2].flags, (std::vector<bool> {true, false}));
    EXPECT_EQ(items[3].strings, (std::vector<std::string> {"0"}));
}

TEST(ConfigBinary, TerminatedStringsEndAtZeroOrAtTheEnd)
{
    // The mark 0xFEFE stands for strings without a length prefix. The key ends at its zero byte,
    // while the value has none and runs to the last byte.
    const std::string bytes =
        config_bytes().u32(0xFEFE).i32(1).i32(0).i32(0).raw(std::string("ab\0", 3)).i32(1).raw("tail").data;
    const auto items = read_binary(bytes);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].key, "ab");
    EXPECT_EQ(items[0].strings, (std::vector<std::string> {"tail"}));
}

TEST(ConfigBinary, WriteThenReadGivesTheItemsBack)
{
    config::database record;
    record.m_language = "english";
    record.m_acoustic.frame_period = 0.005;
    record.m_unit_model_names = {"u1", "u2"};
    config_binary writer;
    ASSERT_TRUE(writer.write_record(record));
    auto listed = record.to_items();
    const auto items = read_binary(writer.buffer);
    ASSERT_EQ(items.size(), listed.size());
    // The items read back are expected to carry their place in the listing as index, so that is
    // set before whole items are compared.
    for (size_t i = 0; i < items.size(); ++i) {
        listed[i].index = static_cast<std::int32_t>(i);
        EXPECT_EQ(items[i], listed[i]);
    }
    config::database copy;
    config_binary reader;
    EXPECT_TRUE(reader.read_record(copy, writer.buffer.data(), static_cast<std::int32_t>(writer.buffer.size())));
    EXPECT_EQ(copy.m_unit_model_names, record.m_unit_model_names);
}

// The record is only asked for the kind of each name and is not filled.
std::vector<item> read_text(const std::string& text, const config::common_base& record)
{
    config_text reader;
    return reader.read(record, text.data(), static_cast<std::int32_t>(text.size()));
}

TEST(ConfigText, LinesBecomeItemsByTheRecordsKinds)
{
    config::database record;
    // The index is the line's number counted from zero, with the empty line and the comment
    // included, so the first item has index 2. Among the numbers, x reads as 0 and the blank at
    // the end of the line adds one more 0. A name with a leading dot makes an extra item: its key
    // stays unscrambled and its words are joined by single blanks.
    auto items = read_text("\n# comment\nframe-period 1.5 x 2e3 \n.note  free   text\n   \n", record);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].index, 2);
    EXPECT_EQ(items[0].kind, config::number_list);
    EXPECT_EQ(items[0].numbers, (std::vector<double> {1.5, 0, 2000, 0}));
    EXPECT_EQ(items[1].kind, config::extra);
    EXPECT_EQ(items[1].key, ".note");
    EXPECT_EQ(items[1].strings, (std::vector<std::string> {"free text"}));
    EXPECT_EQ(items[2].key, scramble_name(""));
    EXPECT_TRUE(items[2].strings.empty());
    // A carriage return before the line feed must not end up in the last value.
    EXPECT_EQ(read_text("a b\r\nc d\r\n", record), read_text("a b\nc d\n", record));
    EXPECT_TRUE(read_text("# only\n\n", record).empty());
}

TEST(ConfigText, LineBlocksTakeOnlyTheLinesThatAreThere)
{
    config::sub record;
    // Each line of the block gives only its first word, so "a b" becomes "a". The count stays in
    // front as it was written, even when fewer lines follow; it is the record's take that compares
    // the two and refuses the item.
    auto items = read_text("entries 2\na b\nc\nentries 3", record);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].strings, (std::vector<std::string> {"2", "a", "c"}));
    EXPECT_EQ(items[1].strings, (std::vector<std::string> {"3"})) << "a count beyond the text adds nothing";
    EXPECT_EQ(read_text("entries 2147483647\nx", record).front().strings.size(), 2u);
    EXPECT_TRUE(read_text("entries", record).front().strings.empty());
}

TEST(ConfigText, WritesAndReadsBackARecord)
{
    config::common_master record;
    record.m_language = "english";
    record.m_phone_set = "arpabet";
    record.m_settings.band_edges = {2, 2.5, -3};
    config_text writer;
    ASSERT_TRUE(writer.write_record(record));
    // Whole numbers are written without decimals and others with six. The name appears in plain
    // form, although the items hold it scrambled.
    EXPECT_NE(writer.buffer.find("band-edges 2 2.500000 -3"), std::string::npos);
    config::common_master copy;
    config_text reader;
    ASSERT_TRUE(reader.read_record(copy, writer.buffer.data(), static_cast<std::int32_t>(writer.buffer.size())));
    EXPECT_EQ(copy.m_settings, record.m_settings);
    EXPECT_EQ(copy.m_phone_set, "arpabet");

    config::database flags;
    flags.m_acoustic.has_thumbs = true;
    config_text flag_writer;
    flag_writer.write_record(flags);
    EXPECT_NE(flag_writer.buffer.find("has-thumbnails true"), std::string::npos);
    // Only the word true gives a set flag; yes counts as false and is not an error.
    const auto flag_items = read_text("has-thumbnails true false yes", flags);
    EXPECT_EQ(flag_items.front().flags, (std::vector<bool> {true, false, false}));

    config::sub items;
    items.m_items = {"x", "y"};
    config_text block_writer;
    block_writer.write_record(items);
    // Each name stands on its own line after the count, and no line end follows the last one.
    EXPECT_EQ(block_writer.buffer, "entries 2\nx\ny");
}

} // namespace
} // namespace qlx
