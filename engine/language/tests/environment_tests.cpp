/*
 * Checks what the environments share: creation by name, loading of tables, pronunciation by
 * dictionary and model, options, character classes, and the splitting of phonemes into syllables.
 * Tables are found by name in a registry that outlives a test, so each test that depends on one
 * first registers a good or an unreadable version. Errors surface when a resource is used, not
 * when the environment is created, and several tests rely on changing the tables under a living
 * environment.
 */
#include <gtest/gtest.h>

#include <utf8.h>

#include "engine/language/environment.h"
#include "engine/language/syllables.h"
#include "engine/language/table_resources.h"
#include "engine/language/tests/environment_fixture.h"
#include "engine/language/tests/test_files.h"

namespace {

using clf::environment;
using strings = std::vector<std::string>;

// Registers a resource under `name` whose file does not exist, so every lookup fails.
void register_unreadable(const std::string& name)
{
    // Adding succeeds although the file is absent, and replaces a readable table of the same name;
    // the failure comes when the table is read.
    clf::resource::add(std::make_unique<clf::table_resource>(
        std::make_unique<clf::file_resource>(name, "/nonexistent/ql-language/missing.txt"), clf::table_space));
}

TEST(EnvironmentFactory, RefusesUnknownLanguagesExactly)
{
    // The second name differs from a valid one only in its capital letter, so it pins the match to
    // exact case.
    for (const char* language : {"french", "English"}) {
        SCOPED_TRACE(language);
        try {
            environment::create(language, "arpabet");
            FAIL() << "no error";
        } catch (const environment::invalid_language_error& error) {
            EXPECT_STREQ(error.what(), "Invalid language.");
            EXPECT_EQ(error.subject(), language);
        }
    }
    const auto english = environment::create("english", "arpabet");
    EXPECT_EQ(english->language(), "english");
    EXPECT_EQ(english->phoneset(), "arpabet");
}

TEST(EnvironmentFactory, WrongPhonesetFailsAtFirstResourceAccess)
{
    const auto english = environment::create("english", "xsampa");
    try {
        english->load_phoneme_table();
        FAIL() << "no error";
    } catch (const environment::invalid_phoneset_error& error) {
        EXPECT_STREQ(error.what(), "Invalid phoneset.");
        EXPECT_EQ(error.subject(), "xsampa");
    }
    // Asking for a mere name fails too, because the name is built from the phoneme set.
    EXPECT_THROW(english->dictionary_name(), environment::invalid_phoneset_error);
}

TEST(EnvironmentLoading, MissingPhonemeTableIsReportedAgainOnEveryTry)
{
    register_unreadable("english-arpabet-phonemes");
    const auto english = environment::create("english", "arpabet");
    // The second round shows that a failed load leaves nothing behind that would pass for a loaded
    // table. After the table is registered below, the same environment loads it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            english->load_phoneme_table();
            FAIL() << "no error";
        } catch (const environment::missing_resource_error& error) {
            EXPECT_STREQ(error.what(), "Missing resource.");
            EXPECT_EQ(error.subject(), "english-arpabet-phonemes");
        }
    }
    clf_test::register_english_data("");
    EXPECT_NO_THROW(english->load_phoneme_table());
}

TEST(EnvironmentPronounce, DictionaryFirstThenTheModel)
{
    clf_test::register_english_data("WORD  W ER1 D\nWORD(2)  W ER0 D\n");
    const auto english = environment::create("english", "arpabet");
    std::string word = "WoRd";
    // Of the two variants the first one in the file is used. The phonemes come back as written,
    // with capitals and stress digits, and the argument itself is lower-cased in place.
    EXPECT_EQ(english->pronounce(word), (strings{"W", "ER1", "D"}));
    EXPECT_EQ(word, "word");
    std::string unknown = "Zez";
    // The dictionary has no such word, so the model spells it letter by letter: z, then iy1 for e,
    // then z.
    EXPECT_EQ(english->pronounce(unknown), (strings{"z", "iy1", "z"}));

    // An unreadable dictionary is no error for pronounce, which goes on to the model. A word the
    // model cannot spell gives an empty list.
    register_unreadable("cmudict");
    std::string without_dictionary = "word";
    EXPECT_TRUE(english->pronounce(without_dictionary).empty()) << "the model knows no w, o, r, d";
}

TEST(EnvironmentPronounce, MissingModelIsReported)
{
    // The empty dictionary forces the lookup on to the model, whose absence is an error, unlike
    // that of the dictionary.
    clf_test::register_english_data("");
    register_unreadable("english-arpabet-jsm");
    const auto english = environment::create("english", "arpabet");
    std::string word = "zee";
    EXPECT_THROW(english->pronounce(word), environment::missing_resource_error);
}

TEST(EnvironmentOptions, BooleanReadings)
{
    const auto english = environment::create("english", "arpabet");
    EXPECT_TRUE(english->get_bool_option("enable_tw_dw", true));
    // A string literal converts to bool in preference to std::string, so the expected false also
    // shows that the literal was kept as text. That text in capitals does not count as true.
    english->set_option("enable_tw_dw", "TRUE");
    EXPECT_FALSE(english->get_bool_option("enable_tw_dw", true));
    english->set_option("enable_tw_dw", true);
    // The default is false here, so a result of true can only come from the stored value.
    EXPECT_TRUE(english->get_bool_option("enable_tw_dw", false));
    // An empty text counts as not set, so the default is returned; the null pointer further down
    // behaves the same way.
    english->set_option("enable_tw_dw", std::string());
    EXPECT_TRUE(english->get_bool_option("enable_tw_dw", true));
    EXPECT_EQ(english->get_option("missing", "fallback"), "fallback");
    english->set_option("enable_tw_dw", static_cast<const char*>(nullptr));
    EXPECT_TRUE(english->get_bool_option("enable_tw_dw", true));
}

TEST(EnvironmentCodepoints, ClassMaskOfAText)
{
    const auto english = environment::create("english", "arpabet");
    EXPECT_EQ(english->codepoint_classes(""), 0);
    // The byte FF never occurs in valid UTF-8, yet the call returns a mask instead of throwing.
    EXPECT_EQ(english->codepoint_classes("a7\xFF\u3042"), 0x029);
    EXPECT_EQ(english->codepoint_classes("\u3042 "), 0x083);
    // E3 opens a three-byte character of which only two bytes are present, so the text ends inside
    // a character and the scan throws.
    EXPECT_THROW(english->codepoint_classes("a\xE3\x81"), utf8::not_enough_room);
}

TEST(Records, ForwardingDoesNothingOnceTheEnvironmentIsGone)
{
    clf_test::register_english_data("A  AH0\n");
    auto english = environment::create("english", "arpabet");
    clf::utterance lyric{english, "a", {}};
    lyric.m_items.emplace_back(english, clf::item_number);
    // This drops the last owner, since utterances and items do not keep their environment alive.
    // The dictionary could have converted the text, so the number item that remains shows that
    // nothing ran.
    english.reset();
    EXPECT_NO_THROW(lyric.convert(true, true));
    ASSERT_EQ(lyric.m_items.size(), 1u);
    EXPECT_EQ(lyric.m_items[0].m_type, clf::item_number);
}

TEST(Records, ItemsAndNames)
{
    const auto english = environment::create("english", "arpabet");
    EXPECT_TRUE(clf::item(english, clf::item_alphabet_chunk).m_romanised);
    EXPECT_TRUE(clf::item(english, clf::item_word).m_romanised);
    EXPECT_FALSE(clf::item(english, clf::item_cjk_chunk).m_romanised);
    // Without an environment the flag stays false even for a word.
    EXPECT_FALSE(clf::item(nullptr, clf::item_word).m_romanised);
    EXPECT_EQ(clf::item_type_name(6), "unknown");
    EXPECT_EQ(clf::item_type_name(9), "unknown");
    EXPECT_EQ(clf::item_type_name(5), "punctuation");
    // Length is counted in characters: the Han character has three bytes and still counts, ab does
    // not.
    EXPECT_EQ(clf::count_single_character_words({"\u4E00", "a", "ab"}), 2);
}

// Consonants t, k, m, w; vowels a, i, o; N a coda; sil a silence.
class Syllables : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Replaces the ARPAbet table under the name this environment reads, so the tests work with
        // a handful of phonemes. The table has to be loaded before grouping, which depends on the
        // phoneme classes.
        clf::resource::add(std::make_unique<clf::table_resource>(
            std::make_unique<clf::string_resource>("english-arpabet-phonemes",
                "t stop\nk stop\nm nasal\nw semivowel\na vowel\ni vowel\no vowel\nN coda\nsil silence\n"),
            clf::table_space));
        m_environment = environment::create("english", "arpabet");
        m_environment->load_phoneme_table();
    }

    std::vector<strings> grouped(const std::vector<strings>& syllables) const
    {
        return phonemes_of(clf::group_phonemes(m_environment, syllables));
    }
    std::vector<strings> syllabified(const strings& phonemes) const
    {
        return phonemes_of(clf::syllabify(m_environment, phonemes));
    }
    static std::vector<strings> phonemes_of(const std::vector<clf::word_record>& records)
    {
        std::vector<strings> result;
        for (const auto& record : records)
            result.push_back(record.m_phonemes);
        return result;
    }

    std::shared_ptr<environment> m_environment;
};

TEST_F(Syllables, GroupingPutsSilencesApart)
{
    EXPECT_EQ(grouped({{"t", "a"}, {"k", "o"}}), (std::vector<strings>{{"t", "a"}, {"k", "o"}}));
    // A silence inside a syllable cuts it in three. Boundaries given by the caller are kept, and
    // empty syllables are dropped.
    EXPECT_EQ(grouped({{"t", "a", "sil", "k", "o"}}), (std::vector<strings>{{"t", "a"}, {"sil"}, {"k", "o"}}));
    EXPECT_EQ(grouped({{"sil"}}), (std::vector<strings>{{"sil"}}));
    EXPECT_EQ(grouped({{}, {"a"}}), (std::vector<strings>{{"a"}}));
    EXPECT_EQ(grouped({}), std::vector<strings>{});
    // A phoneme missing from the table is treated as a silence and therefore stands alone.
    EXPECT_EQ(grouped({{"t", "??", "a"}}), (std::vector<strings>{{"t"}, {"??"}, {"a"}}));
}

TEST_F(Syllables, SyllabifyByRole)
{
    struct Case {
        strings phonemes;
        std::vector<strings> syllables;
    };
    // The coda N closes its syllable, so k w o starts the next one. A start with a vowel behaves
    // differently from one with a consonant: t a m a is split before m, but a m a and a i stay
    // whole.
    const Case cases[] = {
        {{"t", "a", "N", "k", "w", "o"}, {{"t", "a", "N"}, {"k", "w", "o"}}},
        {{"t", "a", "m", "a"}, {{"t", "a"}, {"m", "a"}}},
        {{"a", "m", "a"}, {{"a", "m", "a"}}},
        {{"a", "i"}, {{"a", "i"}}},
        {{"t", "a", "i"}, {{"t", "a"}, {"i"}}},
        {{"t", "sil", "a"}, {{"t"}, {"sil"}, {"a"}}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.phonemes));
        EXPECT_EQ(syllabified(c.phonemes), c.syllables);
    }
    const auto records = clf::syllabify(m_environment, {"t", "a"});
    // The record refers to its environment through a weak pointer, hence the lock. Tone and text
    // keep their defaults, as phonemes alone do not supply them.
    EXPECT_EQ(records[0].m_environment.lock(), m_environment);
    EXPECT_EQ(records[0].m_tone, 0);
    EXPECT_TRUE(records[0].m_text.empty());
}

} // namespace
