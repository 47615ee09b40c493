/*
 * Exercises the joint-sequence model that splits a word into graphones, pairs of letter groups and
 * phoneme groups, and picks the best chain by bigram probability. Models are loaded from text
 * rows, then queried through probability, decode or pronounce_word, and written back with to_rows.
 * The header and the group counts in the rows must agree with the data, otherwise loading fails
 * and the model stays unloaded. Pairs that a table does not list get a small floor probability
 * instead of zero, so decoding can still cross them.
 */
#include <gtest/gtest.h>

#include "engine/language/jsm_model.h"
#include "engine/language/strutil.h"

namespace {

using strings = std::vector<std::string>;
using rows = std::vector<std::vector<std::string>>;

// Letters a, b and c spelled ae, b and k; "a_b" also as one graphone; "h" silent; "," as a letter.
rows small_text_model()
{
    // The header gives the flags for empty graphemes and empty phonemes, then the largest group
    // sizes. The next row counts the rows of each table, keys included: six graphone keys with one
    // entry each make 12. Each key row states how many entry rows follow it. "_" joins the symbols
    // of a group, "," separates letters from phonemes in a bigram symbol, and "#" marks an empty
    // side or a word boundary.
    return strutil::split_table("true\tfalse\t2\t2\n"
                                "12\t7\n"
                                "a\t1\nae\t0.5\n"
                                "b\t1\nb\t0.5\n"
                                "c\t1\nk\t0.5\n"
                                "h\t1\n#\t0.5\n"
                                "x_,\t1\nk_s\t0.5\n"
                                "a_b\t1\nae_b\t0.1\n"
                                "#\t1\na,ae\t0.9\n"
                                "a,ae\t2\nb,b\t0.9\nh,#\t0.1\n"
                                "h,#\t1\nb,b\t1\n",
                                '\t', true);
}

// decode takes letters that are already split, while pronounce_word takes the whole string.
strings letters(const std::string& word)
{
    return strutil::split_utf8(word, true);
}

TEST(JsmModel, ReadsTheTextModel)
{
    clf::jsm_model model;
    ASSERT_TRUE(model.load_from_rows(small_text_model()));
    EXPECT_TRUE(model.is_loaded());
    EXPECT_TRUE(model.allow_empty_graphemes);
    EXPECT_FALSE(model.allow_empty_phonemes);
    EXPECT_EQ(model.graphones.probability("a", "ae"), 0.5);
    EXPECT_EQ(model.bigrams.probability("a,ae", "h,#"), 0.1);
    // A transition that is not listed returns the floor, not zero.
    EXPECT_EQ(model.bigrams.probability("a,ae", "missing"), 1e-12);
}

TEST(JsmModel, MalformedTextModelsFailToLoad)
{
    struct Case {
        const char* what;
        std::string text;
    };
    // Each text breaks one rule. In the fourth, the key announces two entries, but the table's two
    // rows include the key itself and leave room for one.
    const Case cases[] = {
        {"short header", "true\ttrue\t2\n0\t0\n"},
        {"more rows announced than held", "true\ttrue\t2\t2\n4\t0\na\t1\nae\t0.5\n"},
        {"negative table size", "true\ttrue\t2\t2\n-2\t0\na\t1\n"},
        {"group runs past its table", "true\ttrue\t2\t2\n2\t0\na\t2\nae\t0.5\n"},
        {"row of three fields", "true\ttrue\t2\t2\n2\t0\na\t1\nae\t0.5\tx\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clf::jsm_model model;
        EXPECT_FALSE(model.load_from_rows(strutil::split_table(c.text, '\t', true)));
        EXPECT_FALSE(model.is_loaded());
    }
}

TEST(JsmModel, OnlyLowerCaseTrueSetsAFlag)
{
    clf::jsm_model model;
    // "True" is read as false without an error. Two empty tables are accepted from rows, whereas
    // load_from_resource refuses them.
    ASSERT_TRUE(model.load_from_rows({{"True", "true", "2", "2"}, {"0", "0"}}));
    EXPECT_FALSE(model.allow_empty_graphemes);
    EXPECT_TRUE(model.allow_empty_phonemes);
    // Empty tables: every letter stands alone without phonemes.
    const auto units = model.decode(letters("ab"));
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[1].graphemes, strings{"b"});
    EXPECT_TRUE(units[1].phonemes.empty());
}

TEST(JsmModel, DecodesWordsIntoGraphones)
{
    clf::jsm_model model;
    ASSERT_TRUE(model.load_from_rows(small_text_model()));
    struct Case {
        const char* word;
        strings phonemes;
    };
    // For "ab" the listed transitions contribute 0.9 and 0.9, while the single graphone a_b begins
    // with an unlisted one at 1e-12. For "ahb" they contribute 0.9, 0.1 and 1, passing through the
    // silent h.
    const Case cases[] = {
        {"", {}},
        {"ab", {"ae", "b"}},    // a then b beats the one graphone a_b under the bigrams
        {"ahb", {"ae", "b"}},   // a silent letter
        {"a7b", {"ae", "b"}},   // an unknown letter stands alone without phonemes
        {"cab", {"k", "ae", "b"}},
        {"x,", {}},             // a key with a ',' letter yields no phonemes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(model.pronounce_word(c.word), c.phonemes);
    }
    const auto units = model.decode(letters("a7b"));
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[1].graphemes, strings{"7"});
    EXPECT_TRUE(units[1].phonemes.empty());
}

TEST(JsmModel, LongWordsDecodeCompletely)
{
    // No bigram holds the transitions used, so every step costs the floor 1e-12: a product of
    // probabilities would underflow after about 25 letters and lose the letters before.
    clf::jsm_model model;
    // The only bigram key has no entries. Sixty steps at the floor would multiply to 1e-720, far
    // below the smallest double.
    ASSERT_TRUE(model.load_from_rows({{"false", "true", "1", "1"}, {"2", "1"}, {"a", "1"}, {"ae", "1"}, {"x", "0"}}));
    const std::string word(60, 'a');
    const auto units = model.decode(letters(word));
    ASSERT_EQ(units.size(), 60u);
    for (const auto& unit : units)
        EXPECT_EQ(unit.phonemes, strings{"ae"});
}

TEST(JsmModel, InvalidUtf8EndsTheWordOrRaises)
{
    clf::jsm_model model;
    ASSERT_TRUE(model.load_from_rows(small_text_model()));
    // The literal is split because the hex escape would otherwise take in the following c. The
    // byte FF ends the word, so the c behind it is not pronounced, while a three-byte character
    // cut short at the end raises.
    EXPECT_EQ(model.pronounce_word("ab\xFF" "c"), (strings{"ae", "b"}));
    EXPECT_ANY_THROW(model.pronounce_word("a\xE3\x81"));
}

TEST(JsmModel, TextFormRoundTrip)
{
    clf::jsm_model model;
    ASSERT_TRUE(model.load_from_rows(small_text_model()));
    const std::string text = strutil::join_table(model.to_rows(), '\t', false);
    clf::jsm_model again;
    ASSERT_TRUE(again.load_from_rows(strutil::split_table(text, '\t', true)));
    // The values are compared exactly, so the text form must keep enough digits to restore each
    // probability.
    EXPECT_EQ(again.graphones.entries, model.graphones.entries);
    EXPECT_EQ(again.bigrams.entries, model.bigrams.entries);
    EXPECT_EQ(again.max_graphemes, model.max_graphemes);
    EXPECT_EQ(again.allow_empty_phonemes, model.allow_empty_phonemes);

    clf::jsm_model empty;
    // A model that was not loaded writes its defaults: both flags true, group sizes of two and
    // empty tables.
    EXPECT_EQ(empty.to_rows(), (rows{{"true", "true", "2", "2"}, {"0", "0"}}));
}

} // namespace
