/*
 * Checks the resources that turn text or bytes into tables, dictionaries and floats. Text is cut
 * into rows according to separator flags, then a mode decides how the rows become keys and
 * entries. Small helpers build the chain over text in memory; tests that need a file path use a
 * scratch folder.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/language/table_resources.h"
#include "engine/language/tests/test_files.h"

namespace {

using clf_test::scratch_folder;

std::unique_ptr<clf::table_resource> table_of(const std::string& text, std::uint32_t flags)
{
    return std::make_unique<clf::table_resource>(std::make_unique<clf::string_resource>("t", text), flags);
}

// Gives back a copy, because the table and its rows are destroyed on return.
clf::text_table rows_of(const std::string& text, std::uint32_t flags)
{
    auto table = table_of(text, flags);
    EXPECT_TRUE(table->load());
    return *table->rows();
}

clf::multidictionary_entries multidict_of(const std::string& text, std::uint32_t flags, std::int32_t mode)
{
    clf::multidict_resource dictionary(table_of(text, flags), mode);
    EXPECT_TRUE(dictionary.load());
    return dictionary.entries()->to_entries();
}

using entries = std::vector<std::vector<std::string>>;

TEST(TableResource, SeparatorsEmptyFieldsAndLineEnds)
{
    // The two spaces enclose an empty field; 0x12 differs from 0x02 by the bit 0x10, which drops
    // it.
    EXPECT_EQ(rows_of("ABC  AH0 B", 0x12), (clf::text_table{{"ABC", "AH0", "B"}}));
    EXPECT_EQ(rows_of("ABC  AH0 B", 0x02), (clf::text_table{{"ABC", "", "AH0", "B"}}));
    EXPECT_EQ(rows_of("a\tb,c", clf::table_tab), (clf::text_table{{"a", "b,c"}}));
    // The empty row between two filled ones stays, while those at the end go.
    EXPECT_EQ(rows_of("a b\r\n\r\nc\r\n\r\n\r\n", 0x02), (clf::text_table{{"a", "b"}, {}, {"c"}}));
    EXPECT_EQ(rows_of("a b\n", clf::table_skip_empty), clf::text_table{}) << "no separator flag: no rows";
}

TEST(MultidictResource, PronouncingDictionaryMode)
{
    // The ;;; row is skipped, the key is lower-cased and its "(1)" removed, so both pronunciations
    // end up under "word" in file order.
    const auto words = multidict_of(";;; comment\nWORD  W ER1 D\nWORD(1)  W ER0 D\n", 0x12, clf::multidict_cmudict);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words.at("word"), (entries{{"W", "ER1", "D"}, {"W", "ER0", "D"}}));
}

TEST(MultidictResource, PlainChineseAndSingleModes)
{
    EXPECT_EQ(multidict_of("ABC x\nabc y\n", 0x02, clf::multidict_plain).at("abc"), (entries{{"x"}, {"y"}}));

    // Both leading fields become keys for the bracketed reading. A reading with a space, [x y],
    // still gives x and y without brackets. Keys keep their case in this mode.
    const auto chinese = multidict_of("\u99AC \u9A6C [ma1]\n\u5440 \u5440 [ya1]\n# comment x y\nshort row\nA B [x y]\n",
                                      0x02, clf::multidict_cedict);
    EXPECT_EQ(chinese.at("\u99AC"), (entries{{"ma1"}}));
    EXPECT_EQ(chinese.at("\u9A6C"), (entries{{"ma1"}}));
    EXPECT_EQ(chinese.at("\u5440"), (entries{{"ya1"}})) << "stored once when both forms are equal";
    EXPECT_EQ(chinese.at("A"), (entries{{"x", "y"}}));
    EXPECT_EQ(chinese.at("B"), (entries{{"x", "y"}}));
    // The five keys are two from the first row, one from the second, whose forms are equal, and A
    // and B.
    EXPECT_EQ(chinese.size(), 5u) << "comment and short rows are skipped";

    const auto single = multidict_of("a [x]\nb\n/skip y\n", 0x02, clf::multidict_single);
    EXPECT_EQ(single.at("a"), (entries{{"x"}}));
    // A row with a key alone gets the key itself as its entry.
    EXPECT_EQ(single.at("b"), (entries{{"b"}}));
    EXPECT_EQ(single.count("/skip"), 0u);
}

TEST(MultidictResource, UnknownModeIsACastError)
{
    // 7 is not a known mode: loading throws, and the dictionary is not left marked as loaded.
    clf::multidict_resource dictionary(table_of("a b\n", 0x02), 7);
    EXPECT_THROW(dictionary.load(), clf::resource::cast_error);
    EXPECT_FALSE(dictionary.is_loaded());
}

TEST(DictResource, LaterRowOfAKeyWins)
{
    clf::dict_resource dictionary(table_of("a x\nb y\na z w\n", 0x02));
    ASSERT_TRUE(dictionary.load());
    // The later row replaces the whole value without merging, so x is gone.
    EXPECT_EQ(dictionary.entries()->at("a"), (std::vector<std::string>{"z", "w"}));
}

TEST(FloatResource, HalfPrecisionValues)
{
    // Pairs are read low byte first: 00 3C is 0x3C00 = 1.0, 00 C0 is 0xC000 = -2.0, 01 00 is the
    // smallest subnormal, 2^-24, and 00 7C is infinity. The eleventh byte has no partner.
    clf::float_resource values(std::make_unique<clf::binary_resource>(
        "f", std::vector<std::uint8_t>{0x00, 0x3C, 0x00, 0xC0, 0x01, 0x00, 0x00, 0x7C, 0xFF, 0x03, 0x07}));
    ASSERT_TRUE(values.load());
    const auto& v = *values.values();
    ASSERT_EQ(v.size(), 5u) << "a trailing odd byte is ignored";
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], -2.0f);
    EXPECT_EQ(v[2], std::ldexp(1.0f, -24));
    EXPECT_TRUE(std::isinf(v[3]) && v[3] > 0);
    EXPECT_EQ(v[4], std::ldexp(1023.0f, -24)); // the largest subnormal
    EXPECT_TRUE(std::isnan(clf::half_to_float(0x7E00)));
}

TEST(FloatResource, MissingFileReportsFailure)
{
    const scratch_folder data;
    clf::float_resource values(std::make_unique<clf::binary_resource>(
        std::make_unique<clf::file_resource>("f", data.path("missing.data"))));
    // The missing file makes load() return false through the binary layer; it does not throw.
    EXPECT_FALSE(values.load());
    EXPECT_FALSE(values.is_loaded());
}

TEST(MultidictResource, ReleasedDictionaryIsReadAgainFromItsFile)
{
    const scratch_folder data;
    const std::string path = data.write("dict.txt", "A  AH0\n");
    clf::multidict_resource dictionary(std::make_unique<clf::table_resource>(
        std::make_unique<clf::file_resource>("d", path), 0x12));
    ASSERT_TRUE(dictionary.load());
    auto* table = dynamic_cast<clf::table_resource*>(dictionary.source());
    EXPECT_EQ(table->rows(), nullptr);
    EXPECT_FALSE(table->source()->is_loaded());

    // The new text is as long as the old one, so a check of the size alone would miss the change.
    data.write("dict.txt", "A  EY1\n");
    // Drops the loaded entries; otherwise load() would have nothing to do and AH0 would remain.
    clf::resource::release_chain(&dictionary, true);
    ASSERT_TRUE(dictionary.load());
    EXPECT_EQ(dictionary.entries()->entries_of("a"), (entries{{"EY1"}}));
}

} // namespace
