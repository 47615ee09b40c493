/*
 * Checks how Japanese text becomes romaji syllables and phonemes. Small tables held as strings are
 * registered as process-wide resources before each fixture test, while the fixture's environment
 * is built even earlier and finds them by name when it needs them. The tests call single steps
 * (kana_to_romaji, kanji_reading, syllabify) or run a lyric through utterance::convert, then
 * compare one string that describes the resulting items. Several tests register another resource
 * under a name already in use, so the order of add, create and first conversion decides what an
 * environment sees.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/language/japanese_environment.h"
#include "engine/language/table_resources.h"
#include "engine/language/tests/environment_fixture.h"

namespace {

using clf_test::text_table;

// A kana absent from these tables raises unknown_item_error. The prolonged sound mark has no row
// in either table, yet it converts after a syllable because it repeats that syllable's vowel: ラーメン
// gives "ra a me n".
const char* const hiragana = "\u304D ki\n\u3057 shi\n\u3061 chi\n\u3066 te\n\u3075 fu\n\u304F ku\n\u3046 u\n\u3044 i\n"
                             "\u3053 ko\n\u304C ga\n\u305B se\n\u3093 n\n\u3089 ra\n";
const char* const katakana = "\u30E9 ra\n\u30E1 me\n\u30F3 n\n";
// Small kana hold full-size values that are merged into the syllable before them: ki followed by
// ya gives kya. At the start of a reading there is nothing to merge with, so the value stands
// alone.
const char* const small_kana = "\u3083 ya\n\u3047 e\n\u3043 i\n\u3041 a\n\u3063 tsu\n";
// The class words drive the grouping in syllabify: consonants lead up to a vowel, a coda such as
// cl attaches to the syllable before it, and silence stands by itself.
const char* const romaji_phonemes = "a vowel\ni vowel\nu vowel\ne vowel\no vowel\nk stop\ng stop\ns fricative\n"
                                    "r liquid\nm nasal\nN coda\ncl coda\npau silence\n";
// Serves two lookups. Syllables made from kana are looked up one at a time ("kko" gives cl k o),
// while a word in Latin letters is looked up whole ("sakura") and its phonemes are grouped
// afterwards. "gakkoo" is listed whole because one test converts an already romanised word again.
const char* const romaji_words = "ga g a\nkko cl k o\nko k o\nku k u\no o\nse s e\nn N\ne e\nsakura s a k u r a\n"
                                 "gakkoo g a cl k o o\n";
// 学 reads がく and 校 こう; nothing else is known.
const char* const kanji_model = "false\ttrue\t1\t2\n"
                                "4\t1\n"
                                "\u5B66\t1\n\u304C_\u304F\t1\n"
                                "\u6821\t1\n\u3053_\u3046\t1\n"
                                "x\t0\n";

std::unique_ptr<clf::resource> missing_file(const std::string& name)
{
    // The path does not exist, so loading fails and the environment raises missing_resource_error
    // if it cannot do without the resource. The same chain is registered under dictionary,
    // tokenizer and model names, whatever type a working resource of that name has.
    return std::make_unique<clf::float_resource>(
        std::make_unique<clf::binary_resource>(std::make_unique<clf::file_resource>(name, "/nonexistent/" + name)));
}

// A tokenizer with the environment's header and all weights zero, in the binary form.
std::unique_ptr<clf::resource> zero_tokenizer()
{
    // The same sixteen bytes are written to a file in language_data_tests.cpp, where the header
    // values are spelled out.
    const std::vector<std::uint8_t> halves = {0x00, 0x4A, 0x00, 0x4B, 0x00, 0x40, 0x00, 0x40,
                                              0x00, 0x40, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00};
    return std::make_unique<clf::float_resource>(std::make_unique<clf::binary_resource>("japanese-tokenizer", halves));
}

// Adding a resource under a name already in use makes later lookups find the new one, so calling
// this again undoes the replacements of an earlier test. Edict is registered as unloadable: with a
// tokenizer and the kanji model present, conversion works without it.
void register_japanese()
{
    clf::resource::add(std::make_unique<clf::dict_resource>(text_table("japanese-hira2romaji-dict", hiragana)));
    clf::resource::add(std::make_unique<clf::dict_resource>(text_table("japanese-kata2romaji-dict", katakana)));
    clf::resource::add(std::make_unique<clf::dict_resource>(text_table("japanese-sute2romaji-dict", small_kana)));
    clf::resource::add(text_table("japanese-romaji-phonemes", romaji_phonemes));
    clf::resource::add(std::make_unique<clf::multidict_resource>(text_table("japanese-romaji-dict", romaji_words),
                                                                 clf::multidict_plain));
    clf::resource::add(text_table("japanese-kanji-jsm", kanji_model, clf::table_tab));
    clf::resource::add(zero_tokenizer());
    clf::resource::add(missing_file("edict"));
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string text;
    // The separator depends on the text so far and not on the index, so empty parts at the front
    // leave no leading space.
    for (const auto& part : parts)
        text += (text.empty() ? "" : " ") + part;
    return text;
}

// Items as "text@position[syllable: phonemes | ...]".
std::string describe_japanese(const std::vector<clf::item>& items)
{
    std::string text;
    for (const auto& current : items) {
        // The position is a byte offset into the UTF-8 lyric, not a character count; a kana takes
        // three bytes.
        text += (text.empty() ? "" : " ") + current.m_text + "@" + std::to_string(current.m_position) + "[";
        for (std::size_t r = 0; r < current.m_records.size(); ++r)
            text += (r == 0 ? "" : " | ") + current.m_records[r].m_text + ": " + joined(current.m_records[r].m_phonemes);
        text += "]";
    }
    return text;
}

class Japanese : public ::testing::Test {
protected:
    // Runs after the members are initialised, so m_environment exists before these tables are
    // registered. That works only because creating an environment does not load them.
    void SetUp() override { register_japanese(); }

    std::shared_ptr<clf::japanese_environment> japanese()
    {
        // Null if create returned another class; the callers dereference the result without
        // checking.
        return std::dynamic_pointer_cast<clf::japanese_environment>(m_environment);
    }
    std::string romaji(const std::string& reading) { return joined(japanese()->kana_to_romaji(reading)); }
    std::string converted(const std::string& text, bool romanise = false)
    {
        clf::utterance lyric{m_environment, text, {}};
        lyric.convert(true, romanise);
        return describe_japanese(lyric.m_items);
    }

    // Each test gets a fixture object of its own, so options set and models loaded in one
    // environment do not reach the next test. The registered resources are shared and do.
    std::shared_ptr<clf::environment> m_environment = clf::environment::create("japanese", "romaji");
};

TEST_F(Japanese, KanaBecomeRomajiSyllables)
{
    struct Case {
        const char* reading;
        const char* syllables;
    };
    // Beyond merged small kana, the rows cover the context rules. In がっこう the small tsu doubles
    // the next consonant (kko) and the u after an o becomes o. In せんせい the i after an e becomes e.
    // A small tsu with nothing after it becomes the syllable cl.
    const Case cases[] = {
        {"\u304D\u3083", "kya"},
        {"\u3057\u3083", "sha"},
        {"\u3061\u3047", "che"},
        {"\u3066\u3043", "ti"},
        {"\u3075\u3041", "fa"},
        {"\u304F\u3041", "kwa"},
        {"\u3046\u3043", "wi"},
        {"\u3044\u3047", "ye"},
        {"\u304C\u3063\u3053\u3046", "ga kko o"},
        {"\u305B\u3093\u305B\u3044", "se n se e"},
        {"\u30E9\u30FC\u30E1\u30F3", "ra a me n"},
        {"\u304C\u3063", "ga cl"},
        {"\u3083\u304D", "ya ki"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reading);
        EXPECT_EQ(romaji(c.reading), c.syllables);
    }
    // Options take effect on the next call, and a switch may be given as a bool or as a word such
    // as "no". With all three changed, the small tsu stays a syllable of its own and the written
    // vowels u and i are kept.
    m_environment->set_option("isolate_cl_syllable", true);
    m_environment->set_option("resolve_ou_to_oo", false);
    m_environment->set_option("resolve_ei_to_ee", "no");
    EXPECT_EQ(romaji("\u304C\u3063\u3053\u3046"), "ga cl ko u");
    EXPECT_EQ(romaji("\u305B\u3093\u305B\u3044"), "se n se i");
}

TEST_F(Japanese, CharactersNoTableListsAreUnknown)
{
    // The first reading opens with a prolonged sound mark, which has no earlier vowel to repeat;
    // kana_to_romaji accepts neither kanji nor Latin letters.
    const char* const unknown[] = {"\u30FC\u3042", "\u5B66", "a"};
    for (const char* reading : unknown) {
        SCOPED_TRACE(reading);
        EXPECT_THROW(japanese()->kana_to_romaji(reading), clf::environment::unknown_item_error);
    }
    // A small kana listed without a value has nothing to merge: unknown too, not a crash.
    clf::resource::add(std::make_unique<clf::dict_resource>(text_table("japanese-sute2romaji-dict", "\u3083\n")));
    try {
        japanese()->kana_to_romaji("\u304D\u3083");
        ADD_FAILURE() << "no error";
    } catch (const clf::environment::unknown_item_error& error) {
        EXPECT_EQ(error.subject(), "\u3083");
    }
    // The reading is plain hiragana, yet the katakana table is still required: a table that cannot
    // be loaded is reported by name instead of being treated as empty.
    clf::resource::add(missing_file("japanese-kata2romaji-dict"));
    try {
        japanese()->kana_to_romaji("\u304D");
        ADD_FAILURE() << "no error";
    } catch (const clf::environment::missing_resource_error& error) {
        EXPECT_EQ(error.subject(), "japanese-kata2romaji-dict");
    }
}

TEST_F(Japanese, ReadingsComeFromEdictOrTheKanjiModel)
{
    // 学校 from the model; が written as kana stays as written beside a modelled kanji.
    EXPECT_EQ(japanese()->kanji_reading("\u5B66\u6821"), "\u304C\u304F\u3053\u3046");
    EXPECT_EQ(japanese()->kanji_reading("\u304C\u6821"), "\u304C\u3053\u3046");
    // A kanji the model cannot spell reads as nothing.
    EXPECT_EQ(japanese()->kanji_reading("\u732B\u304C"), "\u304C");

    // Edict now lists the whole word with a reading that differs from the model's がくこう, so the
    // result shows which source answered.
    clf::resource::add(std::make_unique<clf::multidict_resource>(text_table("edict", "\u5B66\u6821 \u304C\u3063\u3053\u3046\n"),
                                                                 clf::multidict_plain));
    clf::resource::add(missing_file("japanese-kanji-jsm"));
    // Created after both replacements, because the fixture's environment has already produced
    // readings from the earlier resources.
    const auto fresh = clf::environment::create("japanese", "romaji");
    auto& with_edict = dynamic_cast<clf::japanese_environment&>(*fresh);
    EXPECT_EQ(with_edict.kanji_reading("\u5B66\u6821"), "\u304C\u3063\u3053\u3046") << "no model needed";
    try {
        // Edict lists only the two-kanji word, so the single kanji falls through to the model, and
        // only then is the absent model noticed.
        with_edict.kanji_reading("\u6821");
        ADD_FAILURE() << "no error";
    } catch (const clf::environment::missing_resource_error& error) {
        EXPECT_EQ(error.subject(), "japanese-kanji-jsm");
    }
}

TEST_F(Japanese, LyricsBecomeSyllablesWithPhonemes)
{
    // With all tokenizer weights zero, each run is one word.
    EXPECT_EQ(converted("\u304C\u3063\u3053\u3046"), "\u304C\u3063\u3053\u3046@0[ga: g a | kko: cl k o | o: o]");
    // The second word starts at 13: four kana of three bytes each and one space. Records made from
    // kana carry their syllable as text, while those of a Latin word come from syllabify and have
    // none, hence the empty labels.
    EXPECT_EQ(converted("\u304C\u3063\u3053\u3046 sakura", true),
              "gakkoo@0[ga: g a | kko: cl k o | o: o] sakura@13[: s a | : k u | : r a]");

    // Converting with romanisation overwrites m_text, so a second convert starts from "gakkoo".
    // The whole-word entry then gives g a cl k o o, and syllabify puts cl at the end of the first
    // syllable instead of at the start of the second.
    clf::item word(m_environment, clf::item_word);
    word.m_text = "\u304C\u3063\u3053\u3046";
    word.m_romanised = false;
    word.convert(true);
    EXPECT_TRUE(word.m_romanised);
    word.convert(true);
    EXPECT_EQ(describe_japanese({word}), "gakkoo@0[: g a cl | : k o | : o]") << "now on the Latin-letter road";
}

TEST_F(Japanese, UnreadableWordsBecomeUnknownItemsAndTheLineGoesOn)
{
    // A leading prolonged sound mark, a kanji the model cannot spell and a character of an
    // extension block: each word is kept as an unknown item, the words around them are read.
    clf::utterance lyric{m_environment, "\u30FC\u3089\u3001\u732B\u304C\u3001\U00020B9F\u3001\u5B66\u6821", {}};
    lyric.convert(true, false);
    // Unknown items keep their text and position but hold no records. 猫が is rejected as a whole,
    // although kanji_reading alone would return が for it. The offsets again count bytes: the
    // extension block character takes four, so the comma after 18 is at 22.
    EXPECT_EQ(describe_japanese(lyric.m_items),
              "\u30FC\u3089@0[] comma@6[] \u732B\u304C@9[] comma@15[] \U00020B9F@18[] comma@22[] "
              "\u5B66\u6821@25[ga: g a | ku: k u | ko: k o | o: o]");
    std::string types;
    for (const auto& current : lyric.m_items)
        types += clf::item_type_name(current.m_type) + " ";
    EXPECT_EQ(types, "unknown punctuation unknown punctuation unknown punctuation word ");
}

TEST_F(Japanese, SyllablesGroupByRole)
{
    EXPECT_EQ(describe_japanese({}), "");
    // Shows only the phonemes of each record, since the grouping is what is compared here.
    auto groups = [&](const std::vector<std::string>& phonemes) {
        std::string text;
        for (const auto& record : m_environment->syllabify(phonemes))
            text += (text.empty() ? "" : " | ") + joined(record.m_phonemes);
        return text;
    };
    // A consonant followed by another consonant cannot open a syllable with a vowel, so the middle
    // k is left as a record of its own.
    EXPECT_EQ(groups({"k", "a", "k", "k", "a"}), "k a | k | k a");
    EXPECT_EQ(groups({"k", "a", "cl", "k", "a"}), "k a cl | k a");
    EXPECT_EQ(groups({"a", "pau", "a"}), "a | pau | a");
    EXPECT_EQ(groups({}), "");
    m_environment->set_option("isolate_cl_syllable", true);
    EXPECT_EQ(groups({"k", "a", "cl", "k", "a"}), "k a | cl | k a");
}

TEST_F(Japanese, WithoutATokenizerRunsSplitByEdict)
{
    // Must come before the first conversion, which is when this environment looks for its
    // tokenizer.
    clf::resource::add(missing_file("japanese-tokenizer"));
    clf::resource::add(std::make_unique<clf::multidict_resource>(text_table("edict", "\u3053\u3046 \u3053\u3046\n"),
                                                                 clf::multidict_plain));
    // Edict holds only こう, so the run is cut in front of that entry; the remaining が takes three
    // bytes and puts the second word at 3.
    EXPECT_EQ(converted("\u304C\u3053\u3046"), "\u304C@0[ga: g a] \u3053\u3046@3[ko: k o | o: o]");
    // The tokenizer is looked for once: a model registered later is not used by this environment.
    clf::resource::add(zero_tokenizer());
    EXPECT_EQ(converted("\u304C\u3053\u3046"), "\u304C@0[ga: g a] \u3053\u3046@3[ko: k o | o: o]");

    // A tokenizer is still registered when this environment is created, but it is replaced before
    // any conversion, so creation alone must not have loaded it.
    const auto without_both = clf::environment::create("japanese", "romaji");
    clf::resource::add(missing_file("japanese-tokenizer"));
    clf::resource::add(missing_file("edict"));
    clf::utterance lyric{without_both, "\u304C", {}};
    try {
        lyric.convert(true, false);
        ADD_FAILURE() << "no error";
    } catch (const clf::environment::missing_resource_error& error) {
        EXPECT_EQ(error.subject(), "edict");
    }
    // A word in Latin letters needs neither the tokenizer nor edict, so the same environment still
    // converts it.
    clf::utterance latin{without_both, "sakura", {}};
    latin.convert(true, false);
    EXPECT_EQ(describe_japanese(latin.m_items), "sakura@0[: s a | : k u | : r a]");
}

TEST_F(Japanese, OneEnvironmentLoadsItsModelsOnceForSeveralThreads)
{
    // The first conversions race to load the tokenizer and the kanji model.
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    // The results vector has its final size before the threads start and each thread writes only
    // its own element, so the strings need no lock. The index is captured by value because the
    // loop goes on changing it.
    for (std::size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i)
                results[t] = converted("\u5B66\u6821\u304C", true);
        });
    // The results may be read only after the joins, which order the writes before the comparisons.
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(result, "gakukooga@0[ga: g a | ku: k u | ko: k o | o: o | ga: g a]");
}

TEST(JapanesePhonemeSet, OnlyRomajiIsAccepted)
{
    // Creating the environment and asking its language succeed with any of these names; the
    // phoneme set is rejected only when the dictionary name is asked for.
    for (const char* phoneset : {"xsampa", ""}) {
        const auto env = clf::environment::create("japanese", phoneset);
        EXPECT_EQ(env->language(), "japanese");
        EXPECT_THROW(env->dictionary_name(), clf::environment::invalid_phoneset_error);
    }
}

} // namespace
