/*
 * Checks the string helpers and the code point classes with fixed inputs and results: splitting
 * and joining text, UTF-8 characters, paths, and numbers read and written as text. The number test
 * changes the process-wide C and C++ locales and has to put them back.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <locale>

#include <utf8.h>

#include "engine/language/codepoint_class.h"
#include "engine/language/strutil.h"

namespace {

using strings = std::vector<std::string>;

TEST(StrutilSplit, FieldsLinesAndTables)
{
    // A trailing separator opens a last empty field, but an empty string gives no fields at all
    // rather than one.
    EXPECT_EQ(strutil::split("a,b,", ','), (strings{"a", "b", ""}));
    EXPECT_EQ(strutil::split(",", ','), (strings{"", ""}));
    EXPECT_EQ(strutil::split("", ','), strings{});
    EXPECT_EQ(strutil::split("abc", ','), strings{"abc"});

    // One CR before the LF belongs to the line end, and a final LF does not open another line.
    // With true, trailing empty lines are dropped; with false, empty text is still one empty line.
    EXPECT_EQ(strutil::split_lines("a\r\nb", false), (strings{"a", "b"}));
    EXPECT_EQ(strutil::split_lines("a\n\n\n", true), strings{"a"});
    EXPECT_EQ(strutil::split_lines("\n\n", true), strings{});
    EXPECT_EQ(strutil::split_lines("", false), strings{""});
    EXPECT_EQ(strutil::split_lines("a\n\nb\n", false), (strings{"a", "", "b"}));
    EXPECT_EQ(strutil::split_lines("a\r\r\n", false), strings{"a\r"});

    EXPECT_EQ(strutil::split_table("x y\n\nz\n", ' ', true), (strutil::table{{"x", "y"}, {}, {"z"}}));
}

TEST(StrutilJoin, SeparatorsAndLineEnds)
{
    // '\0' means no separator, so no zero byte ends up in the result.
    EXPECT_EQ(strutil::join({"a", "b"}, '\0'), "ab");
    EXPECT_EQ(strutil::join({"a", "b"}, '-'), "a-b");
    EXPECT_EQ(strutil::join({}, '-'), "");
    // The last argument picks CRLF for true and LF for false; a row without fields is still
    // written as an empty line.
    EXPECT_EQ(strutil::join_table({{"a", "b"}}, ',', true), "a,b\r\n");
    EXPECT_EQ(strutil::join_table({{}, {"c"}}, ',', false), "\nc\n");
}

TEST(StrutilUtf8, SplitsCharactersAndReportsMalformedText)
{
    const auto characters = strutil::split_utf8("a\u3042\U0001F600", false);
    ASSERT_EQ(characters.size(), 3u);
    EXPECT_EQ(characters[1].size(), 3u);
    EXPECT_EQ(characters[2].size(), 4u);

    // True tolerates a bad byte by returning the characters before it. It does not cover a
    // sequence cut off at the end or an encoded surrogate, which throw with true as well.
    EXPECT_EQ(strutil::split_utf8("ab\xFF" "c", true), (strings{"a", "b"}));
    EXPECT_THROW(strutil::split_utf8("ab\xFF" "c", false), utf8::invalid_utf8);
    EXPECT_THROW(strutil::split_utf8("a\xE3\x81", true), utf8::not_enough_room);
    EXPECT_THROW(strutil::split_utf8("a\xE3\x81", false), utf8::not_enough_room);
    EXPECT_THROW(strutil::split_utf8("\xED\xA0\x80", true), utf8::invalid_code_point); // a surrogate
}

TEST(StrutilText, LowerCaseAndPaths)
{
    // The B is lowered while the accented capital outside ASCII keeps its bytes.
    EXPECT_EQ(strutil::to_lower("\u00C0B"), "\u00C0b");
    EXPECT_EQ(strutil::get_extension("a/b.txt"), "txt");
    // The dot must come after the last separator, so a dotted folder name is not taken for an
    // extension.
    EXPECT_EQ(strutil::get_extension("a.d/b"), "");
    EXPECT_EQ(strutil::remove_extension("a/b.txt"), "a/b");
    EXPECT_EQ(strutil::remove_extension("a.d\\b"), "a.d\\b");
    EXPECT_EQ(strutil::get_directory("a/b/c"), "a/b");
    // A separator at position 0 does not split: the directory is empty and the file name keeps its
    // slash.
    EXPECT_EQ(strutil::get_directory("/a"), "");
    EXPECT_EQ(strutil::get_filename("a\\b"), "b");
    EXPECT_EQ(strutil::get_filename("/a"), "/a");
}

// A C++ global locale whose decimal point is a comma; formatting through streams would follow it.
struct comma_decimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

TEST(StrutilNumbers, ReadAndWriteWhateverTheLocale)
{
    // The locale takes ownership of the new facet, so nothing here deletes it.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new comma_decimal));
    // The C library's own locale, where the system has one with a decimal comma.
    const std::string c_numeric = std::setlocale(LC_NUMERIC, nullptr);
    // setlocale returns null and leaves the locale unchanged when the system does not have the one
    // asked for.
    const bool has_comma_locale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;

    EXPECT_EQ(strutil::to_string(1.5), "1.500000e+00");
    EXPECT_EQ(strutil::to_string(-2.5e-7), "-2.500000e-07");
    EXPECT_DOUBLE_EQ(strutil::parse_double(" 2.5e-3x"), 2.5e-3);
    EXPECT_DOUBLE_EQ(strutil::parse_double("+0.25"), 0.25);
    EXPECT_EQ(strutil::parse_double("abc"), 0.0);
    EXPECT_EQ(strutil::parse_int32("  -42abc"), -42);
    EXPECT_EQ(strutil::parse_int32("x"), 0);
    EXPECT_EQ(strutil::parse_int32("4294967297"), 1); // cut to 32 bits

    // Both locales are process-wide; left changed, they could alter number formatting in later
    // tests.
    std::setlocale(LC_NUMERIC, c_numeric.c_str());
    std::locale::global(previous);
    if (!has_comma_locale)
        GTEST_LOG_(INFO) << "no decimal-comma C locale installed; the C++ locale was still checked";
}

TEST(CodepointClass, TypicalResults)
{
    struct Case {
        std::uint32_t code_point;
        std::uint32_t bits;
    };
    // Classes are bits that combine: a space gives 0x081 and U+3000 gives 0x080, so they share
    // 0x080. U+3041 adds 0x100 to the 0x002 of U+3042, but U+3063 does not. The last group pins
    // the outer side of the ideograph ranges: 0x33FF lies just before 0x3400 and 0x323B0 just
    // after 0x323AF, and both give 0x040.
    const Case cases[] = {
        {'A', 0x021}, {'7', 0x009}, {' ', 0x081}, {'.', 0x001}, {0, 0x011}, {0x3000, 0x080},
        {0x3042, 0x002}, {0x3041, 0x102}, {0x3083, 0x102}, {0x3063, 0x002}, {0x30FC, 0x002},
        {0x6F22, 0x004}, {0x3005, 0x004}, {0x00E9, 0x040}, {0x00A0, 0x040}, {0x30FB, 0x040}, {0x309D, 0x040},
        // Every ideograph block, at its edges: extensions A to I and the compatibility blocks.
        {0x3400, 0x004}, {0x4DBF, 0x004}, {0x3597, 0x004}, {0x4DAE, 0x004}, {0x9FFF, 0x004}, {0xF900, 0x004},
        {0x20000, 0x004}, {0x282E2, 0x004}, {0x2A700, 0x004}, {0x2EE5D, 0x004}, {0x2F800, 0x004}, {0x30000, 0x004},
        {0x323AF, 0x004}, {0x3007, 0x004},
        {0x33FF, 0x040}, {0x4DC0, 0x040}, {0xAC00, 0x040}, {0x2FA20, 0x040}, {0x323B0, 0x040}, {0x2F00, 0x040},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code_point);
        EXPECT_EQ(clf::codepoint_class(c.code_point), c.bits);
    }
}

} // namespace
