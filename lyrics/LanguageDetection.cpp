/*
 * Guesses the language of a lyric by summing three scores per word, for japanese, mandarin and
 * english, and taking the largest sum. The first hanzi or kana character in a word settles its
 * scores; a word without one averages evidence from byte pairs with evidence from a word table.
 * Sums are shifted back to log probabilities as they grow, which keeps the gaps between the
 * classes.
 */
#include "lyrics/LanguageDetection.h"

#include "lyrics/LanguageManager.h"

#include <utf8.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Hanzi leave japanese possible, while kana count heavily against mandarin: four hanzi words and
// one kana word give japanese -400 against mandarin -500.
constexpr LanguageScores hanziWordScores { -100.0f, 0.0f, -1000.0f };
constexpr LanguageScores kanaWordScores { 0.0f, -500.0f, -1000.0f };
constexpr LanguageScores unknownWordScores { -2000.0f, -2000.0f, 0.0f };

bool isHanzi (std::uint32_t c)
{
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x21000 && c <= 0x3134F) || (c >= 0x3100 && c <= 0x312F);
}

bool isKana (std::uint32_t c)
{
    return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF);
}

void addScores (LanguageScores& total, const std::int16_t* scores)
{
    for (size_t c = 0; c < 3; ++c)
        total[c] += (float) scores[c];
}

// A word of n bytes has n + 1 pairs: "hi" looks up "<S>h", "hi" and "i<S>". A pair absent from the
// table adds nothing.
LanguageScores scoreOfLatinWord (const std::string& word)
{
    const auto length = word.size();
    LanguageScores scores {};
    // Bigram keys: "<S>" + first byte, neighbouring bytes, last byte + "<S>".
    char key[6];
    for (size_t i = 0; i <= length; ++i)
    {
        size_t keyLength = 0;
        const auto put = [&] (std::string_view bytes) {
            std::memcpy (key + keyLength, bytes.data(), bytes.size());
            keyLength += bytes.size();
        };
        if (i == 0)
            put ("<S>");
        else
            put (std::string_view (word).substr (i - 1, 1));
        if (i < length)
            put (std::string_view (word).substr (i, 1));
        else
            put ("<S>");
        if (const int found = findTableEntry (bigramScoreTable, { key, keyLength }); found < bigramScoreTable.count)
            addScores (scores, bigramScoreTable.scores[found]);
        logSoftmax3 (scores);
    }

    auto wordScores = unknownWordScores;
    if (const int found = findTableEntry (wordScoreTable, word); found < wordScoreTable.count)
        wordScores = { (float) wordScoreTable.scores[found][0], (float) wordScoreTable.scores[found][1], (float) wordScoreTable.scores[found][2] };
    // Dividing by the number of pairs keeps the pair evidence of long and short words on one scale
    // before the word evidence is averaged in.
    for (size_t c = 0; c < 3; ++c)
        scores[c] = (scores[c] / (float) (length + 1) + wordScores[c]) * 0.5f;
    logSoftmax3 (scores);
    return scores;
}
} // namespace

void logSoftmax3 (LanguageScores& scores)
{
    // With the maximum taken out first, the largest exponential is 1, so the sum stays between 1
    // and 3 and cannot overflow.
    const float m = std::max ({ scores[0], scores[1], scores[2] });
    const float s = std::exp (scores[0] - m) + std::exp (scores[1] - m) + std::exp (scores[2] - m);
    const float d = std::log (s + 1e-20f);
    for (auto& value : scores)
        value = value - m - d;
}

int findTableEntry (const LanguageScoreTable& table, std::string_view key)
{
    const auto before = [&] (int entry) {
        const size_t length = table.lengths[entry];
        // Must match the order of the table: an entry of 5 bytes lies before a key of 3.
        if (length != key.size())
            return length > key.size();
        return std::memcmp (table.pool + table.offsets[entry], key.data(), length) < 0;
    };
    int first = 0, count = table.count;
    // Entries below first sort before the key, and those from first + count on do not, so first
    // ends at the only place the key can be.
    while (count > 0)
    {
        const int half = count / 2;
        if (before (first + half))
        {
            first += half + 1;
            count -= half + 1;
        }
        else
        {
            count = half;
        }
    }
    if (first < table.count && table.lengths[first] == key.size()
        && std::memcmp (table.pool + table.offsets[first], key.data(), key.size()) == 0)
        return first;
    return table.count;
}

LanguageScores classifyLyricsLanguage (const std::function<std::string()>& nextWord)
{
    LanguageScores total {};
    for (auto word = nextWord(); ! word.empty(); word = nextWord())
    {
        // utf8::next throws on malformed bytes, so the whole word is checked before it is decoded.
        if (! utf8::is_valid (word.begin(), word.end()))
            continue;
        LanguageScores scores {};
        // This word keeps zero scores and so favours no language.
        if (word != "cl")
        {
            bool decided = false;
            // The scan stops at the first deciding character: a hanzi followed by kana takes the
            // hanzi scores.
            for (auto p = word.begin(); p != word.end() && ! decided;)
            {
                const auto c = utf8::next (p, word.end());
                if (isHanzi (c))
                    scores = hanziWordScores, decided = true;
                else if (isKana (c))
                    scores = kanaWordScores, decided = true;
            }
            if (! decided)
                scores = scoreOfLatinWord (word);
        }
        for (size_t c = 0; c < 3; ++c)
            total[c] += scores[c];
        logSoftmax3 (total);
    }
    return total;
}

juce::String LanguageManager::detectLangauge (const juce::StringArray& words)
{
    int next = 0;
    const auto total = classifyLyricsLanguage ([&] { return next < words.size() ? words[next++].toStdString() : std::string(); });
    // The comparisons are strict, so a tie goes to the earlier class, and a list without usable
    // words, all sums 0, answers japanese.
    juce::String answer = "japanese";
    float best = total[0];
    if (total[1] > best)
        answer = "mandarin", best = total[1];
    if (total[2] > best)
        answer = "english";
    return answer;
}
