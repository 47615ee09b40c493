/*
 * Checks how Chinese lyrics become items: Han words are looked up in a dictionary of romanised
 * readings, and their syllables are then mapped to phonemes of the chosen set. The tables sit in a
 * registry that outlasts a test, and adding a name again replaces its table, so the fixture
 * registers the Mandarin data before each of its tests and some tests swap in their own. A
 * converted utterance is flattened into one string, so a single comparison covers text, position,
 * tone and phonemes. Other tests cover resource names, errors and calls that must leave their
 * input alone.
 */
#include <gtest/gtest.h>

#include "engine/language/chinese_environment.h"
#include "engine/language/table_resources.h"
#include "engine/language/tests/environment_fixture.h"

namespace {

using clf_test::text_table;

// Han words with their pinyin; 龍 is left out on purpose.
const char* const mandarin_words =
    "# a comment row\n"
    "\u4E2D\u570B \u4E2D\u56FD zhong1 guo2\n"
    "\u4E2D \u4E2D Zhong1\n"
    "\u570B \u56FD guo2\n"
    "\u4EBA \u4EBA ren2\n"
    "\u597D \u597D hao3\n"
    "\u5011 \u4EEC men5\n"
    "\u55CE \u5417 ma\n";

// A phoneme and its class per row, covering just the phonemes that pinyin_syllables uses. A
// phoneme the table lacks is classed as a silence, so a new syllable below needs its phonemes
// added here too.
const char* const pinyin_phonemes = "zh affricate\nong vowel\ng stop\nuo diphthong\nr fricative\nen vowel\n"
                                    "h fricative\nao diphthong\nm nasal\na vowel\n";
// The key is a syllable without its tone digit: zhong1 in the word table is looked up as zhong and
// yields zh ong.
const char* const pinyin_syllables = "zhong zh ong\nguo g uo\nren r en\nhao h ao\nmen m en\nma m a\n";

void register_mandarin(const char* words)
{
    clf::resource::add(std::make_unique<clf::multidict_resource>(text_table("cedict", words), clf::multidict_cedict));
    clf::resource::add(std::make_unique<clf::multidict_resource>(text_table("mandarin-pinyin-c-dict", pinyin_syllables),
                                                                 clf::multidict_plain));
    clf::resource::add(text_table("mandarin-pinyin-c-phonemes", pinyin_phonemes));
    // There is no xsampa dictionary beside this table, so it serves class lookups only.
    clf::resource::add(text_table("mandarin-xsampa-phonemes", "a vowel\na1 vowel\n"));
}

// Items as "text@position[record/tone: phonemes | ...]".
std::string describe_chinese(const std::vector<clf::item>& items)
{
    std::string text;
    for (const auto& current : items) {
        // The position is a byte offset into the UTF-8 lyric, not a character count: after a
        // two-character Han word the next item is at 6.
        text += (text.empty() ? "" : " ") + current.m_text + "@" + std::to_string(current.m_position) + "[";
        for (std::size_t r = 0; r < current.m_records.size(); ++r) {
            const auto& record = current.m_records[r];
            text += (r == 0 ? "" : " | ") + record.m_text + "/" + std::to_string(record.m_tone) + ":";
            for (const auto& phoneme : record.m_phonemes)
                text += " " + phoneme;
        }
        text += "]";
    }
    return text;
}

class Chinese : public ::testing::Test {
protected:
    void SetUp() override { register_mandarin(mandarin_words); }

    std::string converted(const std::string& text, bool normalize = true, bool romanise = false)
    {
        clf::utterance lyric{m_mandarin, text, {}};
        lyric.convert(normalize, romanise);
        return describe_chinese(lyric.m_items);
    }

    // Created with the fixture object, so before SetUp registers the tables. That works because
    // creating an environment reads no table; the lookup by name happens when a conversion or
    // load_phoneme_table needs it.
    std::shared_ptr<clf::environment> m_mandarin = clf::environment::create("mandarin", "pinyin-c");
};

TEST_F(Chinese, ResourceNamesFollowLanguageAndPhonemeSet)
{
    struct Case {
        const char* language;
        const char* phoneset;
        const char* dictionary;
    };
    const Case valid[] = {
        {"mandarin", "xsampa", "mandarin-xsampa"},
        {"mandarin", "pinyin-c", "mandarin-pinyin-c"},
        {"cantonese", "xsampa", "cantonese-xsampa"},
        {"cantonese", "jyutping-c", "cantonese-jyutping-c"},
    };
    for (const auto& c : valid) {
        SCOPED_TRACE(c.phoneset);
        const auto env = clf::environment::create(c.language, c.phoneset);
        EXPECT_EQ(env->language(), c.language);
        EXPECT_EQ(env->dictionary_name(), std::string(c.dictionary) + "-dict");
        EXPECT_EQ(env->g2p_model_name(), std::string(c.dictionary) + "-jsm");
        EXPECT_EQ(env->phoneme_table_name(), std::string(c.dictionary) + "-phonemes");
    }
    // A phoneme set belongs to its language and is matched with its case, so xsampa passes where
    // XSAMPA fails.
    const Case invalid[] = {
        {"mandarin", "jyutping-c", ""}, {"cantonese", "pinyin-c", ""}, {"mandarin", "XSAMPA", ""},
        {"cantonese", "arpabet", ""},   {"mandarin", "", ""},
    };
    for (const auto& c : invalid) {
        SCOPED_TRACE(c.phoneset);
        // Creation accepts a bad phoneme set; the error comes with the first access to a resource,
        // which is why only the load is inside the try block.
        const auto env = clf::environment::create(c.language, c.phoneset);
        try {
            env->load_phoneme_table();
            ADD_FAILURE() << "no error";
        } catch (const clf::environment::invalid_phoneset_error& error) {
            EXPECT_EQ(error.subject(), c.phoneset);
            EXPECT_STREQ(error.what(), "Invalid phoneset.");
        }
    }
    // Here the phoneme set is valid and only its table is absent, so the error has the other type
    // and names the resource. This holds as long as no test registers that table.
    try {
        clf::environment::create("cantonese", "jyutping-c")->load_phoneme_table();
        ADD_FAILURE() << "no error";
    } catch (const clf::environment::missing_resource_error& error) {
        EXPECT_EQ(error.subject(), "cantonese-jyutping-c-phonemes");
    }
}

TEST_F(Chinese, HanWordsBecomeSyllablesWithTones)
{
    // 中国人们 in simplified characters: 中国 is a word, 人 and 们 stand alone; 吗 has no tone digit.
    EXPECT_EQ(converted("\u4E2D\u56FD\u4EBA\u4EEC\u5417"),
              "\u4E2D\u56FD@0[zhong/1: zh ong | guo/2: g uo] \u4EBA@6[ren/2: r en] \u4EEC@9[men/5: m en] "
              "\u5417@12[ma/0: m a]");
    // This lyric is in traditional characters and the one above in simplified ones; both columns
    // of a row lead to the same reading. Romanising replaces the text of the item by its syllables
    // run together, here zhong and guo.
    EXPECT_EQ(converted("\u4E2D\u570B", true, true), "zhongguo@0[zhong/1: zh ong | guo/2: g uo]");
    // The case of a dictionary syllable is kept; its phonemes come from the lower-cased form.
    EXPECT_EQ(converted("\u4E2D"), "\u4E2D@0[Zhong/1: zh ong]");
}

TEST_F(Chinese, AnUnknownCharacterKeepsItsItemWithoutRecords)
{
    // The unknown character takes bytes 3 to 5, which puts ren at 6. It survives normalising, and
    // stays in Han script because there is no reading to romanise.
    EXPECT_EQ(converted("\u597D\u9F8D\u4EBA", true, true), "hao@0[hao/3: h ao] \u9F8D@3[] ren@6[ren/2: r en]");
    // Kana are CJK runs too and are not in a Chinese dictionary.
    EXPECT_EQ(converted("\u304B"), "\u304B@0[]");
    // Characters of the extension blocks are kept too (㗎 from A, 𨋢 from B), not dropped.
    EXPECT_EQ(converted("\u597D\u3597\U000282E2", true, true), "hao@0[hao/3: h ao] \u3597@3[] \U000282E2@6[]");

    clf::utterance lyric{m_mandarin, "\u597D\u9F8D", {}};
    lyric.convert(true, true);
    ASSERT_EQ(lyric.m_items.size(), 2u);
    EXPECT_EQ(lyric.m_items[0].m_type, clf::item_word);
    EXPECT_EQ(lyric.m_items[1].m_type, clf::item_unknown) << "reported as unknown";
}

TEST_F(Chinese, DictionaryWordsReachSixCharacters)
{
    // A six-character word reads differently from its characters; a seven-character one is
    // beyond the window, so its first six characters are the word and the seventh stands alone.
    register_mandarin((std::string(mandarin_words) + "\u597D\u4EBA\u597D\u4EBA\u597D\u4EBA \u597D\u4EBA\u597D\u4EBA\u597D\u4EBA "
                       "hao4 ren2 hao4 ren2 hao4 ren2\n"
                       "\u597D\u4EBA\u597D\u4EBA\u597D\u4EBA\u597D \u597D\u4EBA\u597D\u4EBA\u597D\u4EBA\u597D "
                       "ma ma ma ma ma ma ma\n").c_str());
    // Six characters of three bytes each put the seventh at 18. The tones show which row was used:
    // hao/4 comes from the six-character row and hao/3 from the single character, while ma would
    // mean that the seven-character row had matched.
    EXPECT_EQ(converted("\u597D\u4EBA\u597D\u4EBA\u597D\u4EBA\u597D", true, true),
              "haorenhaorenhaoren@0[hao/4: h ao | ren/2: r en | hao/4: h ao | ren/2: r en | hao/4: h ao | ren/2: r en] "
              "hao@18[hao/3: h ao]");
}

TEST_F(Chinese, TypedPinyinIsPronouncedWholeAndTonesAreDropped)
{
    // The digit at byte 3 is removed by normalising, so the comma is at 4 and, after the blank,
    // men at 6. The digit does not become a tone: the record has tone 0 and no text of its own.
    EXPECT_EQ(converted("Hao3, men"), "Hao@0[/0: h ao] comma@4[] men@6[/0: m en]");
    clf::utterance kept{m_mandarin, "hao3", {}};
    kept.convert(false, false);
    ASSERT_EQ(kept.m_items.size(), 2u);
    EXPECT_EQ(kept.m_items[1].m_type, clf::item_number);
    EXPECT_TRUE(kept.m_items[1].m_records.empty());
}

TEST_F(Chinese, XsampaKeepsDigitsInPhonemes)
{
    m_mandarin->load_phoneme_table();
    // The table lists ao but not ao3, so with pinyin-c the digit has to be dropped before the
    // lookup.
    EXPECT_EQ(m_mandarin->phoneme_table().class_of("ao3"), clf::phoneme_diphthong);
    const auto xsampa = clf::environment::create("mandarin", "xsampa");
    xsampa->load_phoneme_table();
    EXPECT_EQ(xsampa->phoneme_table().class_of("a1"), clf::phoneme_vowel);
    // With xsampa the digit is part of the name. a1 has its own row, but a2 is not cut down to a
    // and ends up as a silence.
    EXPECT_EQ(xsampa->phoneme_table().class_of("a2"), clf::phoneme_silence);
}

TEST_F(Chinese, RecordsAndItemsOutsideTheRoadAreLeftAlone)
{
    clf::word_record record;
    record.m_environment = m_mandarin;
    record.m_text = "HAO";
    record.m_tone = 3;
    // Only the phonemes are filled in. The lookup uses the lower-cased hao, while the text and the
    // tone set by the caller stay as they were.
    record.convert();
    EXPECT_EQ(record.m_text, "HAO");
    EXPECT_EQ(record.m_tone, 3);
    EXPECT_EQ(record.m_phonemes, (std::vector<std::string>{"h", "ao"}));

    clf::item mark(m_mandarin, clf::item_punctuation);
    mark.m_text = "comma";
    mark.convert(true);
    EXPECT_EQ(mark.m_text, "comma");
    EXPECT_TRUE(mark.m_records.empty());

    const auto other = clf::environment::create("cantonese", "xsampa");
    clf::utterance foreign{m_mandarin, "\u4EBA", {}};
    // The utterance belongs to m_mandarin, so another environment must return without creating
    // items.
    other->convert(foreign, true, true);
    other->segment(foreign);
    EXPECT_TRUE(foreign.m_items.empty());
    EXPECT_TRUE(m_mandarin->syllabify({}).empty());
}

TEST_F(Chinese, AMissingChineseDictionaryFailsBeforeAnyChange)
{
    // Takes the place of the table from SetUp. Registering it succeeds; the absent file shows only
    // when the dictionary is read.
    clf::resource::add(std::make_unique<clf::multidict_resource>(
        std::make_unique<clf::table_resource>(std::make_unique<clf::file_resource>("cedict", "/nonexistent/cedict.txt"),
                                              clf::table_space),
        clf::multidict_cedict));
    // With an empty text the error cannot come from looking up a character, so the dictionary must
    // be fetched first. The item added by hand shows that old items are not cleared before that
    // fetch succeeds.
    clf::utterance lyric{m_mandarin, "", {}};
    lyric.m_items.emplace_back(m_mandarin, clf::item_word);
    try {
        lyric.convert(true, true);
        ADD_FAILURE() << "no error";
    } catch (const clf::environment::missing_resource_error& error) {
        EXPECT_EQ(error.subject(), "cedict");
    }
    EXPECT_EQ(lyric.m_items.size(), 1u);
}

// Cantonese reads cedict-canto where Mandarin reads cedict. The reading jan4 splits into the
// syllable jan and tone 4, and jan maps to j 6 n, where 6 is the name of a vowel and not a tone.
TEST(Cantonese, ReadsItsOwnDictionary)
{
    clf::resource::add(std::make_unique<clf::multidict_resource>(text_table("cedict-canto", "\u4EBA \u4EBA jan4\n"),
                                                                 clf::multidict_cedict));
    clf::resource::add(std::make_unique<clf::multidict_resource>(text_table("cantonese-xsampa-dict", "jan j 6 n\n"),
                                                                 clf::multidict_plain));
    clf::resource::add(text_table("cantonese-xsampa-phonemes", "j semivowel\n6 vowel\nn coda\n"));
    const auto cantonese = clf::environment::create("cantonese", "xsampa");
    clf::utterance lyric{cantonese, "\u4EBA", {}};
    lyric.convert(true, true);
    EXPECT_EQ(describe_chinese(lyric.m_items), "jan@0[jan/4: j 6 n]");
}

} // namespace
