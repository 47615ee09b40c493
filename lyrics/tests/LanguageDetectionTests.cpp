/*
 * Checks how lyrics are assigned a language: first the compiled score tables, then the decision
 * built on them. The tables must equal what the generator builds and keep the order that
 * findTableEntry is tested against. The detection tests then feed word lists through
 * LanguageManager and compare the language it picks. Small tests cover the normalising step and
 * the default phoneme sets.
 */
#include "lyrics/LanguageDetection.h"
#include "lyrics/LanguageManager.h"
#include "tools/language_tables/language_tables.h"

#include <gtest/gtest.h>

namespace
{
// The keys lie in one character pool and are cut out by offset and length, so they are copied with
// an explicit length and need no terminator.
std::vector<language_tables::entry> entriesOf (const LanguageScoreTable& table)
{
    std::vector<language_tables::entry> entries;
    for (int i = 0; i < table.count; ++i)
        entries.push_back ({ std::string (table.pool + table.offsets[i], table.lengths[i]),
                             { table.scores[i][0], table.scores[i][1], table.scores[i][2] } });
    return entries;
}

// A missing key gives 1, 1, 1. The rows expected below hold zeros and negative scores only, so a
// missing key cannot pass for one of them.
std::array<std::int16_t, 3> scoresOf (const LanguageScoreTable& table, std::string_view key)
{
    const int i = findTableEntry (table, key);
    if (i == table.count)
        return { 1, 1, 1 }; // not in the table
    return { table.scores[i][0], table.scores[i][1], table.scores[i][2] };
}

// The words are wrapped as UTF-8 because a juce::String made from a plain char pointer expects
// ASCII.
juce::StringArray wordsOf (std::initializer_list<const char*> texts)
{
    juce::StringArray words;
    for (auto* text : texts)
        words.add (juce::CharPointer_UTF8 (text));
    return words;
}
} // namespace

// The tables compiled in are the ones the tool makes from its word lists: regenerate with
// language_table_writer > lyrics/LanguageScoreTables.cpp after changing them.
TEST (LanguageScoreTables, AreCurrentWithTheWordLists)
{
    const auto built = language_tables::build();
    const auto same = [] (const std::vector<language_tables::entry>& a, const std::vector<language_tables::entry>& b) {
        // The sizes are compared first, because this form of std::equal reads as many items from b
        // as a has.
        return a.size() == b.size() && std::equal (a.begin(), a.end(), b.begin(), [] (const auto& x, const auto& y) { return x.key == y.key && x.scores == y.scores; });
    };
    EXPECT_TRUE (same (entriesOf (wordScoreTable), built.words));
    EXPECT_TRUE (same (entriesOf (bigramScoreTable), built.bigrams));
}

TEST (LanguageScoreTables, KeepTheirOrderAndDecidingRows)
{
    for (const auto* table : { &wordScoreTable, &bigramScoreTable })
    {
        const auto entries = entriesOf (*table);
        for (size_t i = 1; i < entries.size(); ++i)
        {
            const auto& a = entries[i - 1].key;
            const auto& b = entries[i].key;
            // Longer keys come first, and keys of equal length rise by byte value. The comparison
            // is strict, so a duplicate key fails as well.
            ASSERT_TRUE (a.size() > b.size() || (a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size()) < 0)) << a << " / " << b;
        }
        for (const auto& entry : entries)
            EXPECT_EQ (findTableEntry (*table, entry.key), &entry - entries.data());
        // The entry count, one past the last index, means not found. Callers have to test for it
        // before they index the scores.
        EXPECT_EQ (findTableEntry (*table, "no such key at all"), table->count);
    }
    using Scores = std::array<std::int16_t, 3>;
    EXPECT_EQ (scoresOf (bigramScoreTable, "'<S>"), (Scores { -4701, -4767, 0 }));
    EXPECT_EQ (scoresOf (bigramScoreTable, "-<S>"), (Scores { -279, -436, -2283 }));
    EXPECT_EQ (scoresOf (bigramScoreTable, "<S><S>"), (Scores { 0, 0, 0 }));
    EXPECT_EQ (scoresOf (wordScoreTable, "consequence"), (Scores { -3913, -3832, 0 }));
    // The columns fit the order Japanese, Mandarin, English. "x" has its best score, 0, in the
    // second and is detected as Mandarin below, while "consequence" has it in the third and is
    // detected as English.
    EXPECT_EQ (scoresOf (wordScoreTable, "x"), (Scores { -3535, 0, -3423 }));
    EXPECT_EQ (scoresOf (wordScoreTable, "u"), (Scores { -20, -1606, -5577 }));
    // The empty key has a row of its own. If it were missing, scoresOf would give 1, 1, 1.
    EXPECT_EQ (scoresOf (wordScoreTable, ""), (Scores { 0, 0, 0 }));
}

TEST (LanguageDetection, PicksTheLikeliestLanguage)
{
    struct Case
    {
        std::initializer_list<const char*> words;
        const char* language;
    };
    // Scores add up over the words. One kana and one hanzi word give Japanese 0 - 100 = -100 and
    // Mandarin -500 + 0 = -500, so Japanese wins. In the list with the empty word only the first
    // word counts, -100 against 0, which gives Mandarin. An empty list leaves a tie, which goes to
    // Japanese.
    const Case cases[] = {
        { { "さくら", "はな" }, "japanese" },
        { { "世界", "你好" }, "mandarin" },
        { { "さくら", "世界" }, "japanese" }, // kana 0 / -500 against hanzi -100 / 0
        { { "は漢字" }, "japanese" },         // a kana first makes a kana word
        { { "世界", "", "さくら", "はな" }, "mandarin" }, // an empty word ends the list
        { {}, "japanese" },
        { { "cl", "cl" }, "japanese" },
        { { "the", "love", "heart", "night" }, "english" },
        { { "consequence" }, "english" },
        { { "watashi", "kokoro", "sakura", "namida" }, "japanese" },
        { { "women", "aiqing", "xingfu", "shijie" }, "mandarin" },
        { { "don't", "can't", "won't", "ain't" }, "english" },
        { { "x" }, "mandarin" },
    };
    for (const auto& c : cases)
    {
        const auto words = wordsOf (c.words);
        SCOPED_TRACE (words.joinIntoString (","));
        EXPECT_EQ (LanguageManager::detectLangauge (words), c.language);
    }

    // Invalid UTF-8 is skipped: nothing but invalid words leaves the totals at zero.
    const std::string invalid[] = { "\xff\xfe", "\xc3", "" };
    int next = 0;
    // Words are pulled one at a time until an empty one comes. The last item of the array is that
    // end mark, and without it next would run past the array.
    const auto totals = classifyLyricsLanguage ([&] { return invalid[next++]; });
    EXPECT_EQ (totals, (LanguageScores { 0.0f, 0.0f, 0.0f }));
}

TEST (LanguageDetection, LogSoftmaxShiftsAllThree)
{
    LanguageScores scores { 0.0f, 0.0f, 0.0f };
    logSoftmax3 (scores);
    // Three equal scores share the probability, so each becomes the logarithm of 1/3, about
    // -1.0986.
    for (auto value : scores)
        EXPECT_NEAR (value, -std::log (3.0f), 1e-6);
    // The exponential of -1000 is zero in a float. The sum is then 1 and its logarithm 0, so the
    // scores must come out nearly unchanged and finite.
    LanguageScores wide { -1000.0f, 0.0f, -1000.0f };
    logSoftmax3 (wide);
    EXPECT_NEAR (wide[1], 0.0f, 1e-6);
    EXPECT_NEAR (wide[0], -1000.0f, 1e-3);
}

TEST (LanguageManagerDefaults, PhonemeSetPerLanguage)
{
    EXPECT_EQ (LanguageManager::getDefaultPhoneset ("japanese"), "romaji");
    EXPECT_EQ (LanguageManager::getDefaultPhoneset ("english"), "arpabet");
    EXPECT_EQ (LanguageManager::getDefaultPhoneset ("mandarin"), "xsampa");
    EXPECT_EQ (LanguageManager::getDefaultPhoneset ("cantonese"), "xsampa");
    // A language without a default gives an empty string, just as an empty language name does.
    EXPECT_EQ (LanguageManager::getDefaultPhoneset ("korean"), "");
    EXPECT_EQ (LanguageManager::getDefaultPhoneset (""), "");
}
