/*
 * Checks the path from an English lyric to its items: splitting into words, numbers and marks,
 * joining apostrophes, finding a pronunciation, and cutting it into syllables with a stress. The
 * fixture registers a small dictionary, and words it lacks go on to the text model of the shared
 * test data. Expected results are compact strings or lists of phonemes, so a case is one row in a
 * table. Registered tables are shared by the whole process, whereas options belong to the
 * environment that each test creates for itself.
 */
#include <gtest/gtest.h>

#include "engine/language/english_environment.h"
#include "engine/language/strutil.h"
#include "engine/language/tests/environment_fixture.h"

namespace {

using clf::environment;
using strings = std::vector<std::string>;

// The digit after a vowel is its stress and ends up as the tone of the syllable. An unstressed ah
// also changes its name: dh ah0 comes out as dh ax/0, while er0 in WATER stays er.
const char* const dictionary =
    "THE  dh ah0\nAPPLE  ae1 p ah0 l\nDOG  d ao1 g\nDOGS  d ao1 g z\nDOGS'  d ao1 g z\nBONE  b ow1 n\n"
    "IT'S  ih1 t s\nI'M  ay1 m\nROCK  r aa1 k\nN  eh1 n\nROLL  r ow1 l\nYES  y eh1 s\nTWIN  t w ih1 n\n"
    "DWELL  d w eh1 l\nSWIM  s w ih1 m\nBETWEEN  b ih0 t w iy1 n\nWATER  w ao1 t er0\nIT  ih1 t\nS  eh1 s\n"
    "SEE  s iy1\n";

// Items written compactly: words with their syllables ("the[dh ax/0]"), other items by type.
std::string describe_english(const std::vector<clf::item>& items)
{
    std::string text;
    for (const auto& i : items) {
        text += text.empty() ? "" : " ";
        if (i.m_type == clf::item_word) {
            text += i.m_text + "[";
            for (std::size_t r = 0; r < i.m_records.size(); ++r)
                text += (r ? " | " : "") + strutil::join(i.m_records[r].m_phonemes, ' ') + "/" + std::to_string(i.m_records[r].m_tone);
            text += "]";
        } else if (i.m_type == clf::item_punctuation) {
            text += "<" + i.m_text + ">";
        } else {
            // The cast makes the value print as a whole number; to_string on a floating value
            // would add six decimals.
            text += clf::item_type_name(i.m_type) + ":" + std::to_string(static_cast<long long>(i.m_value));
        }
    }
    return text;
}

class English : public ::testing::Test {
protected:
    void SetUp() override { clf_test::register_english_data(dictionary); }

    std::string converted(const std::string& text, bool normalize = false) const
    {
        clf::utterance lyric{m_environment, text, {}};
        lyric.convert(normalize, true);
        return describe_english(lyric.m_items);
    }

    std::vector<strings> syllables(const strings& phonemes) const
    {
        std::vector<strings> result;
        for (const auto& record : m_environment->syllabify(phonemes))
            result.push_back(record.m_phonemes);
        return result;
    }

    // A fresh environment for each test keeps an option set in one test from reaching the next.
    std::shared_ptr<environment> m_environment = environment::create("english", "arpabet");
};

TEST_F(English, SyllablesByOnsetNucleusAndCoda)
{
    struct Case {
        strings phonemes;
        std::vector<strings> syllables;
    };
    // Consonants between two vowels are shared out by which onsets are accepted. k w and s t r
    // begin a syllable whole, but k l and s t are split, so m ih s t er gives m ih s and t er.
    // Without a vowel the consonants stay together as one syllable, and an unknown phoneme stands
    // alone and separates its neighbours.
    const Case cases[] = {
        {{}, {}},
        {{"k"}, {{"k"}}},
        {{"ae", "ih"}, {{"ae"}, {"ih"}}},
        {{"k", "ae", "t"}, {{"k", "ae", "t"}}},
        {{"ae", "k", "ih"}, {{"ae"}, {"k", "ih"}}},
        {{"ae", "k", "t", "ih"}, {{"ae", "k"}, {"t", "ih"}}},
        {{"ae", "k", "l", "ih"}, {{"ae", "k"}, {"l", "ih"}}},
        {{"ae", "k", "w", "ih"}, {{"ae"}, {"k", "w", "ih"}}},
        {{"eh", "k", "s", "t", "r", "ax"}, {{"eh", "k"}, {"s", "t", "r", "ax"}}},
        {{"m", "ih", "s", "t", "er"}, {{"m", "ih", "s"}, {"t", "er"}}},
        {{"ae", "k", "t"}, {{"ae", "k", "t"}}},
        {{"s", "t", "k"}, {{"s", "t", "k"}}},
        {{"s", "??", "k"}, {{"s"}, {"??"}, {"k"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.phonemes));
        EXPECT_EQ(syllables(c.phonemes), c.syllables);
    }
}

TEST_F(English, WordsGetStressAndMergedOnsets)
{
    struct Case {
        const char* lyric;
        const char* items;
    };
    // t w and d w merge into one phoneme in twin and dwell, while s w in swim and the t w inside
    // between stay apart. A word without a pronunciation keeps its item and has no syllables.
    const Case cases[] = {
        {"the", "the[dh ax/0]"},
        {"Water", "Water[w ao/1 | t er/0]"},
        {"twin", "twin[tw ih n/1]"},
        {"dwell", "dwell[dw eh l/1]"},
        {"swim", "swim[s w ih m/1]"},
        {"between", "between[b ih/0 | t w iy n/1]"},
        {"zeze", "zeze[z iy/1 | z iy/1]"},   // from the model
        {"xyz", "xyz[z/0]"},                 // the model spells only z
        {"vvv", "vvv[]"},                    // neither dictionary nor model
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lyric);
        EXPECT_EQ(converted(c.lyric), c.items);
    }

    // The text "false" must be read as a boolean here; with the option off, twin keeps t and w as
    // separate phonemes.
    m_environment->set_option("enable_tw_dw", "false");
    EXPECT_EQ(converted("twin"), "twin[t w ih n/1]");
}

TEST_F(English, ApostrophesJoinContractionsAndPossessives)
{
    struct Case {
        const char* lyric;
        const char* items;
    };
    // A curly apostrophe is joined as a straight one, so both spellings find the same dictionary
    // word. A blank after the mark, or no word before it, prevents joining and leaves a quote
    // item.
    const Case cases[] = {
        {"dogs\u2019 bone", "dogs'[d ao g z/1] bone[b ow n/1]"},
        {"dogs' bone", "dogs'[d ao g z/1] bone[b ow n/1]"},
        {"it\u2019s", "it's[ih t s/1]"},
        {"it's", "it's[ih t s/1]"},
        {"I\u2019m", "I'm[ay m/1]"},
        {"rock\u2019n\u2019roll", "rock[r aa k/1] <quote> n[eh n/1] <quote> roll[r ow l/1]"},
        {"yes\"", "yes'[iy/1]"},   // "yes'" is left to the model
        {"it\u2019 s", "it[ih t/1] <quote> s[eh s/1]"},
        {"\u2019see", "<quote> see[s iy/1]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lyric);
        EXPECT_EQ(converted(c.lyric), c.items);
    }
}

TEST_F(English, OrdinalsCurrencyAndNormalisation)
{
    struct Case {
        const char* lyric;
        bool normalize;
        const char* items;
    };
    // Ordinal endings are matched in lower case only, so 1ST falls apart into a number and an
    // unknown word. Normalising drops the ordinal whole, but of $5 it leaves the sign as a word
    // without syllables, and the exclamation mark becomes a period.
    const Case cases[] = {
        {"1st", false, "index:1"},
        {"1 st", false, "index:1"},
        {"1ST", false, "number:1 ST[]"},
        {"$5", false, "currency:5"},
        {"$ dog", false, "$[] dog[d ao g/1]"},
        {"1st dog, $5 \u4E00!", true, "dog[d ao g/1] <comma> $[] <period>"},
        {"the, dog  . the", false, "the[dh ax/0] <comma> dog[d ao g/1] <period> the[dh ax/0]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lyric);
        EXPECT_EQ(converted(c.lyric, c.normalize), c.items);
    }
}

TEST_F(English, ArticleFollowsTheNextWord)
{
    // The article takes iy before a vowel sound and ax otherwise, also at the end of the text.
    EXPECT_EQ(converted("the apple"), "the[dh iy/0] apple[ae/1 | p ax l/0]");
    EXPECT_EQ(converted("THE dog"), "THE[dh ax/0] dog[d ao g/1]");
    EXPECT_EQ(converted("the"), "the[dh ax/0]");
    // The comma is the next item, so the vowel of apple does not reach the article.
    EXPECT_EQ(converted("the, apple", true), "the[dh ax/0] <comma> apple[ae/1 | p ax l/0]");
}

TEST_F(English, SegmentKeepsBlanksAndConvertDropsThem)
{
    clf::utterance lyric{m_environment, "a b", {}};
    lyric.segment();
    EXPECT_EQ(lyric.m_items.size(), 3u);
    // Converting an utterance that is already segmented replaces its three items instead of adding
    // to them.
    lyric.convert(false, false);
    EXPECT_EQ(lyric.m_items.size(), 2u);
}

TEST_F(English, UtterancesOfOtherEnvironmentsAndFailuresLeaveItemsAlone)
{
    // Same language and phoneme set but a different object: an utterance is matched to its
    // environment by identity, not by name.
    const auto other = environment::create("english", "arpabet");
    clf::utterance foreign{other, "dog", {}};
    m_environment->convert(foreign, true, true);
    EXPECT_TRUE(foreign.m_items.empty());

    const auto wrong_phoneset = environment::create("english", "xsampa");
    clf::utterance lyric{wrong_phoneset, "dog", {}};
    // A marker item: the phoneme set has to be refused before the old items are thrown away.
    lyric.m_items.emplace_back(wrong_phoneset, clf::item_number);
    EXPECT_THROW(lyric.convert(true, true), environment::invalid_phoneset_error);
    ASSERT_EQ(lyric.m_items.size(), 1u);
    EXPECT_EQ(lyric.m_items[0].m_type, clf::item_number);

    clf::item number(m_environment, clf::item_number);
    // The two empty records are markers as well; converting an item that is not a word must not
    // clear them.
    number.m_records.resize(2);
    m_environment->convert_item(number, false);
    EXPECT_EQ(number.m_records.size(), 2u);
}

} // namespace
