/*
 * Checks two text analysis steps: splitting raw text into typed items, and reducing a list of
 * items to words and phrase breaks. The fixture holds an English environment that the helpers pass
 * to the code under test. Results are flattened into one line by describe(), so a case states its
 * expected types, texts and positions as a single string. Values the line cannot carry, such as
 * very large numbers or the romanised flag, are checked on the items themselves.
 */
#include <gtest/gtest.h>

#include <limits>

#include <utf8.h>

#include "engine/language/environment.h"
#include "engine/language/normalization.h"
#include "engine/language/segmentation.h"

namespace {

using clf::item;

// Items written compactly: type name, then text (or value for numbers), then position.
std::string describe(const std::vector<item>& items)
{
    std::string text;
    for (const auto& i : items) {
        text += text.empty() ? "" : " ";
        switch (i.m_type) {
        // The cast drops any fraction and is only defined for values that fit a long long, so
        // tests with larger numbers compare m_value directly.
        case clf::item_number: text += "number:" + std::to_string(static_cast<long long>(i.m_value)); break;
        case clf::item_currency: text += "currency:" + i.m_symbol; break;
        case clf::item_punctuation: text += "<" + i.m_text + ">"; break;
        default: text += clf::item_type_name(i.m_type) + ":" + i.m_text; break;
        }
        text += "@" + std::to_string(i.m_position);
    }
    return text;
}

class TextAnalysis : public ::testing::Test {
protected:
    std::string segmented(const std::string& text, bool drop_spaces = false) const
    {
        return describe(clf::segment_text(m_environment, text, drop_spaces));
    }

    item make(std::int32_t type, const std::string& text, std::int32_t position = 0) const
    {
        item made(m_environment, type);
        made.m_text = text;
        made.m_position = position;
        return made;
    }

    std::shared_ptr<clf::environment> m_environment = clf::environment::create("english", "arpabet");
};

TEST_F(TextAnalysis, SegmentsRunsMarksAndSpaces)
{
    struct Case {
        std::string text;
        bool drop_spaces;
        std::string items;
    };
    // Positions are byte offsets into the UTF-8 text, not character counts. The curly quote after
    // "l" takes three bytes, so "amour" starts at 4, and the ideographs of 3, 3 and 4 bytes put
    // the exclamation mark at 10. The hyphen yields no item but still takes up its byte, which
    // puts "known" at 5. The "\xFF" literal is split because a hex escape would otherwise swallow
    // the following "cd".
    const Case cases[] = {
        {"", false, ""},
        {"\n\r\n", false, ""},
        {"don't", false, "alphabet_chunk:don't@0"},
        {"dogs' ", false, "alphabet_chunk:dogs@0 <quote>@4 <space>@5"},
        {"rock'n'roll", false, "alphabet_chunk:rock'n'roll@0"},
        {"l\u2019amour", false, "alphabet_chunk:l@0 <quote>@1 alphabet_chunk:amour@4"},
        {"mp3", false, "alphabet_chunk:mp@0 number:3@2"},
        {"$5", false, "currency:$@0 number:5@1"},
        {"007", false, "number:7@0"},
        {"a  b", false, "alphabet_chunk:a@0 <space>@1 alphabet_chunk:b@3"},
        {" a", false, "<space>@0 alphabet_chunk:a@1"},
        {"a . b", false, "alphabet_chunk:a@0 <space>@1 <period>@2 <space>@3 alphabet_chunk:b@4"},
        {"ab\t \u3000cd", true, "alphabet_chunk:ab@0 alphabet_chunk:cd@7"},
        {"\u4E00\u4E8C\u4E09abc", false, "cjk_chunk:\u4E00\u4E8C\u4E09@0 alphabet_chunk:abc@9"},
        {"\u4F60\u3597\U000282E2!", true, "cjk_chunk:\u4F60\u3597\U000282E2@0 <exclamation>@10"},
        {"caf\u00E9", false, "alphabet_chunk:caf@0"},
        {"well-known", false, "alphabet_chunk:well@0 alphabet_chunk:known@5"},
        {"ab\xFF" "cd", false, "alphabet_chunk:ab@0"},
        {"99999999999", false, "number:99999999999@0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(segmented(c.text, c.drop_spaces), c.items);
    }
    // A multi-byte character cut off by the end of the text throws, whereas the \xFF byte in the
    // table just ends the items without an error.
    EXPECT_THROW(segmented("ab\xE3\x81"), utf8::not_enough_room);
}

TEST_F(TextAnalysis, DigitRunsBeyondTheRangeOfADoubleSaturate)
{
    // A value of 310 nines lies above the largest double, about 1.8e308, and must come out as that
    // maximum instead of infinity. The second text has more digits but the value 7, so saturation
    // has to depend on the value and not on the length of the run.
    const auto huge = clf::segment_text(m_environment, std::string(310, '9'), false);
    ASSERT_EQ(huge.size(), 1u);
    EXPECT_EQ(huge[0].m_value, std::numeric_limits<double>::max());
    const auto padded = clf::segment_text(m_environment, std::string(400, '0') + "7", false);
    ASSERT_EQ(padded.size(), 1u);
    EXPECT_EQ(padded[0].m_value, 7.0);
}

TEST_F(TextAnalysis, NormalisingKeepsWordsAndPhraseBreaks)
{
    using clf::item_punctuation;
    using clf::item_word;
    struct Case {
        const char* what;
        std::vector<item> items;
        std::string normalised;
    };
    // A run of marks collapses into one, placed where the run began: comma@1 and exclamation@2
    // give period@1. A sentence-ending mark anywhere in the run makes it a period, otherwise it
    // becomes a comma. The number item disappears from the output yet still separates the marks
    // around it, so that case keeps a comma and a period.
    const Case cases[] = {
        {"sentence end in a run", {make(item_word, "a", 0), make(item_punctuation, "comma", 1), make(item_punctuation, "exclamation", 2), make(item_word, "b", 3)},
         "word:a@0 <period>@1 word:b@3"},
        {"other marks", {make(item_word, "a"), make(item_punctuation, "quote", 4), make(item_punctuation, "space", 5), make(item_word, "b")},
         "word:a@0 <comma>@4 word:b@0"},
        {"leading run", {make(item_punctuation, "quote"), make(item_word, "a")}, "word:a@0"},
        {"only marks", {make(item_punctuation, "question", 2), make(item_punctuation, "comma", 3)}, "<period>@2"},
        {"trailing run", {make(item_word, "a"), make(item_punctuation, "period", 1)}, "word:a@0 <period>@1"},
        {"dropped item ends a run", {make(item_word, "a"), make(item_punctuation, "comma", 1), make(clf::item_number, "", 2), make(item_punctuation, "question", 3)},
         "word:a@0 <comma>@1 <period>@3"},
        {"chunk becomes a word", {make(clf::item_alphabet_chunk, "abc")}, "word:abc@0"},
        {"empty", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(describe(clf::normalize_items(m_environment, c.items)), c.normalised);
    }

    // A currency item becomes a word whose text is its symbol, and its amount must survive in
    // m_value. The alphabet chunk beside it has to come out flagged as romanised.
    item money = make(clf::item_currency, "");
    money.m_symbol = "$";
    money.m_value = 5;
    const auto words = clf::normalize_items(m_environment, {money, make(clf::item_alphabet_chunk, "x")});
    EXPECT_EQ(describe(words), "word:$@0 word:x@0");
    EXPECT_EQ(words[0].m_value, 5);
    EXPECT_TRUE(words[1].m_romanised);
}

} // namespace
