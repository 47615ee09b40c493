/*
 * Checks how a phoneme table is built from rows of name and class and then searched by name, and
 * how punctuation characters map to class names. Each phoneme test builds its own tables, so
 * nothing carries over between them.
 */
#include <gtest/gtest.h>

#include "engine/language/phoneme_table.h"
#include "engine/language/punctuation.h"

namespace {

TEST(PhonemeTable, LooksPhonemesUpWithoutTheirStressDigits)
{
    clf::phoneme_table table;
    ASSERT_TRUE(table.build({{"ah", "vowel"}, {"t", "stop"}}));
    // A named string is needed because index_of edits its argument in place.
    std::string ah1 = "ah1";
    EXPECT_EQ(table.index_of(ah1), 0);
    EXPECT_EQ(ah1, "ah") << "the caller's string loses its digits";
    EXPECT_EQ(table.class_of("t"), clf::phoneme_stop);
    EXPECT_EQ(table.class_of("zz"), clf::phoneme_silence);
    EXPECT_TRUE(table.is_vowel("ah0"));

    std::string empty;
    EXPECT_EQ(table.index_of(empty), -1);
    std::string digits = "12";
    // Stripping "12" leaves nothing to match, so the result is -1, yet the string is still
    // emptied.
    EXPECT_EQ(table.index_of(digits), -1);
    EXPECT_EQ(digits, "");

    table.set_strip_digits(false);
    std::string kept = "ah1";
    EXPECT_EQ(table.index_of(kept), -1);
    EXPECT_EQ(kept, "ah1");
}

TEST(PhonemeTable, BuildStopsAtAnEmptyRowAndRefusesMalformedRows)
{
    clf::phoneme_table table;
    // The blank line parses to an empty row, which ends the build successfully; "b" after it is
    // never added and reads as silence, like an unknown name.
    ASSERT_TRUE(table.build_from_text("a vowel\n\nb stop\n"));
    EXPECT_TRUE(table.is_loaded());
    EXPECT_EQ(table.class_of("b"), clf::phoneme_silence);

    clf::phoneme_table three_fields;
    EXPECT_FALSE(three_fields.build({{"a", "vowel", "x"}}));
    EXPECT_FALSE(three_fields.is_loaded());
    clf::phoneme_table capital;
    EXPECT_FALSE(capital.build({{"a", "Vowel"}}));

    clf::phoneme_table twice;
    ASSERT_TRUE(twice.build({{"a", "vowel"}, {"a", "nasal"}}));
    std::string a = "a";
    // The later of two equal names wins the lookup, while to_rows still gives both in order.
    EXPECT_EQ(twice.index_of(a), 1);
    EXPECT_EQ(twice.to_rows(), (std::vector<std::vector<std::string>>{{"a", "vowel"}, {"a", "nasal"}}));
}

TEST(PunctuationClasses, NamesMarksAndNothingElse)
{
    struct Case {
        const char* character;
        const char* mark;
    };
    const Case cases[] = {
        {"\u2019", "quote"}, {"'", "quote"}, {"\u300A", "quote"}, {"\u2026", "period"}, {"\u3000", "space"},
        {"\t", "space"}, {"|", "parenthesis"}, {"\uFF1F", "question"}, {"-", nullptr}, {"", nullptr}, {"..", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.character);
        const auto mark = clf::punctuation_class_of(c.character);
        // No mark expected means nullopt: the hyphen, the empty string and the two-character ".."
        // have no class.
        if (c.mark == nullptr)
            EXPECT_FALSE(mark.has_value());
        else
            EXPECT_EQ(mark, c.mark);
    }
    EXPECT_EQ(clf::punctuation_classes().size(), 40u);
}

} // namespace
