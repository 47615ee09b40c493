/*
 * Checks the binary and the text form of a label list, in both directions. The binary cases are
 * put together byte by byte by two helpers, so that a header or an entry can be damaged at a known
 * place. Both readers fill a list passed in by the caller, but they treat its old content
 * differently: the binary one replaces it once the header is accepted, the text one appends.
 */
#include "engine/voicedb/types/byte_cursor.h"
#include "engine/voicedb/types/label_file.h"

#include <gtest/gtest.h>

namespace qlx {
namespace {

// Eight bytes, magic first and then the signed count, both little-endian.
std::string label_header(std::uint32_t magic, std::int32_t count)
{
    std::string bytes;
    append_le(bytes, magic);
    append_le(bytes, count);
    return bytes;
}

// Eleven bytes before the name: the end time takes 8, the flag 1 and the name length 2. The name
// has no terminator.
std::string label_entry(double end, std::uint8_t flag, const std::string& name)
{
    std::string bytes;
    append_le(bytes, end);
    append_le(bytes, flag);
    append_le(bytes, static_cast<std::uint16_t>(name.size()));
    return bytes + name;
}

label_list two_labels()
{
    label_list list;
    list.push_back("a", true, 0.25);
    list.push_back("b", false, 0.5);
    return list;
}

TEST(LabelBinary, ReadsHeadersAndEntriesWithinTheData)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool read;
        int entries; // -1: the list was left as it was
    };
    // The magic is compared over all 32 bits, and a negative count reads as an empty list. The
    // count is no promise of data: entries read before the data end stay in the list although the
    // read fails. The cut name has 12 bytes, the 11 fixed ones and one of its three letters.
    const Case cases[] = {
        {"empty list", label_header(0xFCFC, 0), true, 0},
        {"negative count", label_header(0xFCFC, -5), true, 0},
        {"wrong magic", label_header(0xFDFD, 0), false, -1},
        {"wrong high bytes", label_header(0x0100FCFC, 0), false, -1},
        {"short", std::string("\xFC\xFC\0\0", 4), false, -1},
        {"second entry missing", label_header(0xFCFC, 2) + label_entry(0.1, 1, "a"), false, 1},
        {"name runs past the end", label_header(0xFCFC, 1) + label_entry(0.1, 1, "abc").substr(0, 12), false, 0},
        {"trailing bytes ignored", label_header(0xFCFC, 1) + label_entry(0.1, 1, "a") + "xyz", true, 1},
        {"huge count", label_header(0xFCFC, 0x7FFFFFFF) + label_entry(0.1, 1, ""), false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The list starts with two labels, so a refused header (still 2) can be told apart from an
        // accepted one that read nothing (0).
        label_list list = two_labels();
        label_binary reader;
        EXPECT_EQ(reader.read(list, c.bytes.data(), static_cast<int>(c.bytes.size())), c.read);
        EXPECT_EQ(list.size(), c.entries < 0 ? 2 : c.entries);
    }
}

TEST(LabelBinary, FlagsEmptyNamesAndRoundTrip)
{
    const std::string bytes = label_header(0xFCFC, 2) + label_entry(0.1, 2, "") + label_entry(0.2, 1, "n");
    label_list list;
    label_binary reader;
    ASSERT_TRUE(reader.read(list, bytes.data(), static_cast<int>(bytes.size())));
    EXPECT_EQ(list.names, (std::vector<std::string> {"", "n"}));
    // A flag byte of 2 reads as false, so nonzero is not enough to set the flag.
    EXPECT_EQ(list.flags, (std::vector<bool> {false, true}));
    label_binary writer;
    writer.write(list);
    // Index 16 is the first entry's flag: 8 bytes of header, then 8 of end time.
    EXPECT_EQ(writer.buffer[16], 0) << "flag byte 2 is written back as 0";
    label_list copy;
    ASSERT_TRUE(reader.read(copy, writer.buffer.data(), static_cast<int>(writer.buffer.size())));
    EXPECT_EQ(copy, list);
}

TEST(LabelText, WritesTabbedLinesAndReadsThemBack)
{
    label_text writer;
    writer.write(two_labels());
    // Each line starts at the end of the one before, the first at 0. A cleared flag is written as
    // a fourth column holding x, a set flag as no column at all.
    EXPECT_EQ(writer.buffer, "0.000000\t0.250000\ta\r\n0.250000\t0.500000\tb\tx\r\n");
    label_list list;
    // This label must survive the read, which is why the labels from the text are expected at
    // indexes 1 and 2.
    list.push_back("old", true, 0.1);
    label_text reader;
    ASSERT_TRUE(reader.read(list, writer.buffer.data(), static_cast<int>(writer.buffer.size())));
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list.at(1).name, "a");
    EXPECT_EQ(list.at(2).end, 0.5);
    EXPECT_FALSE(list.at(2).flag);
}

TEST(LabelText, FallsBackToBlanksAndSkipsShortLines)
{
    struct Case {
        const char* text;
        std::vector<std::string> names;
        std::vector<double> ends;
    };
    // Blanks separate fields where no tab is found. Two blanks enclose an empty field, so "0  0.25
    // a" has an empty end, read as 0, and "0.25" as its name. Lines with fewer than two fields are
    // skipped, and two fields give an empty name.
    const Case cases[] = {
        {"0 0.25 a\n0.25 0.5 b x", {"a", "b"}, {0.25, 0.5}},
        {"0  0.25 a", {"0.25"}, {0.0}},
        {"0\t0.25\ta\nlonely\n0.25\t0.5\n\r\n\n", {"a", ""}, {0.25, 0.5}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        label_list list;
        label_text reader;
        const std::string text = c.text;
        EXPECT_TRUE(reader.read(list, text.data(), static_cast<int>(text.size())));
        EXPECT_EQ(list.names, c.names);
        EXPECT_EQ(list.ends, c.ends);
    }
}

} // namespace
} // namespace qlx
