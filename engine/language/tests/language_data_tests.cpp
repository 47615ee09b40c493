/*
 * Checks whole conversions from registered data, for English, Mandarin, Cantonese and Japanese.
 * Most tests write small dictionary files into a scratch folder, register that folder, create an
 * environment and convert a lyric, so the scratch folder has to exist until the last lookup. The
 * phonemes of the result are then flattened into one string, with or without their class codes.
 * Resources and the search directory are process-wide, whereas each utterance belongs to the
 * thread that converts it.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/language/environment.h"
#include "engine/language/language_data.h"
#include "engine/language/resource.h"
#include "engine/language/table_resources.h"
#include "engine/language/tests/environment_fixture.h"
#include "engine/language/tests/test_files.h"

namespace {

// Collects the phonemes of all records in order, not just the first ones. Each is followed by a
// space, so expected strings end in one.
std::string first_syllables(const clf::utterance& lyric)
{
    std::string text;
    for (const auto& item : lyric.m_items)
        for (const auto& record : item.m_records)
            for (const auto& phoneme : record.m_phonemes)
                text += phoneme + " ";
    return text;
}

TEST(LanguageData, RegisteredFilesLoadWhileAnotherDirectoryIsSet)
{
    const clf_test::scratch_folder data;
    data.write("cmudict-07b.txt", ";;; test dictionary\nTHE  dh ah0\nDOG  d ao1 g\n");
    data.write("english-arpabet-phones.txt", clf_test::english_phonemes);
    // As with CLF_DIR set: the registered absolute paths must still be found.
    clf::resource::set_directory("/nonexistent/ql-language");
    clf::register_language_data(data.folder().string());

    const auto english = clf::environment::create("english", "arpabet");
    clf::utterance lyric{english, "The dog", {}};
    lyric.convert(true, true);
    // The lower-case lyric matches the upper-case entries. Stress digits are gone from the output,
    // and the unstressed ah0 comes out as ax.
    EXPECT_EQ(first_syllables(lyric), "dh ax d ao g ");

    clf::utterance unknown{english, "cat", {}};
    // "cat" is not in the dictionary, so its pronunciation would need a spelling model, and the
    // folder holds none.
    EXPECT_THROW(unknown.convert(true, true), clf::environment::missing_resource_error) << "no model file";
    // The directory setting is global, so it is reset for the tests that run after this one.
    clf::resource::set_directory("");
}

TEST(LanguageData, OneEnvironmentServesSeveralThreads)
{
    clf_test::register_english_data("THE  dh ah0\nDOG  d ao1 g\n");
    const auto english = clf::environment::create("english", "arpabet");
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                // "zez" is not among the two listed words, so each thread also goes through the
                // path for words the dictionary lacks. The environment is shared, while every
                // utterance is local to its loop pass.
                clf::utterance lyric{english, "the dog zez", {}};
                lyric.convert(true, true);
                results[t] = first_syllables(lyric);
            }
        });
    for (auto& thread : threads)
        thread.join();
    // Read only after all joins; each thread has written to its own element of a vector that was
    // sized in advance.
    for (const auto& result : results)
        EXPECT_EQ(result, "dh ax d ao g z iy z ");
}

// Each record as its phonemes with their class codes: "zh:3 ong:0 | ...".
std::string phonemes_with_classes(const std::shared_ptr<clf::environment>& env, const clf::utterance& lyric)
{
    std::string text;
    for (const auto& item : lyric.m_items)
        for (const auto& record : item.m_records) {
            // The bar is added only between records, but each phoneme brings its own leading
            // space, so the text starts with one.
            text += text.empty() ? "" : " |";
            for (const auto& phoneme : record.m_phonemes)
                text += " " + phoneme + ":" + std::to_string(env->phoneme_table().class_of(phoneme));
        }
    return text;
}

TEST(LanguageData, ChineseAndJapaneseConvertFromTheirRegisteredFiles)
{
    const clf_test::scratch_folder data;
    // The lyric uses the second written form, 中国, so both forms must lead to the reading. The tone
    // digits are dropped before the syllables are looked up as "zhong" and "guo".
    data.write("cedict.txt", "\u4E2D\u570B \u4E2D\u56FD zhong1 guo2\n");
    data.write("mandarin-pinyin-c-dict.txt", "zhong zh ong\nguo g uo\n");
    data.write("mandarin-pinyin-c-phones.txt", "zh affricate\nong vowel\ng stop\nuo diphthong\n");
    data.write("cedict-canto.txt", "\u4EBA \u4EBA jan4\n");
    data.write("cantonese-xsampa-dict.txt", "jan j 6 n}\n");
    data.write("cantonese-xsampa-phones.txt", "j semivowel\n6 vowel\nn} coda\n");
    data.write("japanese-hira2romaji-dict.txt", "\u304C ga\n\u3053 ko\n\u3046 u\n");
    // The lyric holds no katakana, but kana_to_romaji raises if this table cannot be loaded.
    data.write("japanese-kata2romaji-dict.txt", "\u30AC ga\n");
    data.write("japanese-sute2romaji-dict.txt", "\u3063 tsu\n");
    data.write("japanese-romaji-dict.txt", "ga g a\nkko cl k o\no o\n");
    data.write("japanese-romaji-phones.txt", "g stop\na vowel\nk stop\no vowel\ncl coda\n");
    // The tokenizer's binary form: the environment's header (12 14 2 2 2 2) and two zero weights.
    data.write("japanese-tokenizer.data", std::string("\x00\x4A\x00\x4B\x00\x40\x00\x40\x00\x40\x00\x40\x00\x00\x00\x00", 16));
    clf::register_language_data(data.folder().string());
    // Kana need no kanji reading, but the reading model is asked all the same: a tiny one.
    clf::resource::add(std::make_unique<clf::table_resource>(
        std::make_unique<clf::string_resource>("japanese-kanji-jsm", "false\ttrue\t1\t1\n2\t1\nx\t1\ny\t1\nx\t0\n"),
        clf::table_tab));

    struct Case {
        const char* language;
        const char* phoneset;
        const char* lyric;
        const char* phonemes;
    };
    // Codes follow the classes in the files above: vowel 0, diphthong 1, stop 2, affricate 3,
    // semivowel 8 and coda 9. In the Japanese row the small tsu turns ko into "kko", whose entry
    // puts cl in front of k, and the final u becomes o.
    const Case cases[] = {
        {"mandarin", "pinyin-c", "\u4E2D\u56FD", " zh:3 ong:0 | g:2 uo:1"},
        {"cantonese", "xsampa", "\u4EBA", " j:8 6:0 n}:9"},
        {"japanese", "romaji", "\u304C\u3063\u3053\u3046", " g:2 a:0 | cl:9 k:2 o:0 | o:0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        const auto env = clf::environment::create(c.language, c.phoneset);
        clf::utterance lyric{env, c.lyric, {}};
        lyric.convert(true, true);
        // Class codes are read from the environment's phoneme table, so it is loaded before the
        // helper asks for them.
        env->load_phoneme_table();
        EXPECT_EQ(phonemes_with_classes(env, lyric), c.phonemes);
    }
}

} // namespace
