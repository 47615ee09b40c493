#include <gtest/gtest.h>

#include <algorithm>

#include "engine/language/strutil.h"
#include "tools/language_trainer/dictionary_words.h"

namespace {

std::string spelled(const std::vector<std::string>& kana)
{
    return strutil::join(kana, '\0');
}

// The readings of a word in training order, each with how many times it is repeated.
std::vector<std::pair<std::string, int>> readings_of(const clf::multidictionary_entries& pairs, const std::string& word)
{
    std::vector<std::pair<std::string, int>> readings;
    for (const auto& reading : pairs.at(word)) {
        if (readings.empty() || readings.back().first != spelled(reading))
            readings.emplace_back(spelled(reading), 0);
        ++readings.back().second;
    }
    return readings;
}

const std::vector<std::string> dictionary_lines = {
    "春 はる 6584 noun",      "春 しゅん 9000 suffix", "青春 せいしゅん 4000 noun", "空 から 8558 noun",
    "空 そら 7439 noun",      "来 き 8322 verb:cont",  "寄っ よっ 7317 verb:conta", "飛ん とん 7000 verb:conta",
    "の の 4816 particle",    "broken line",           "すみれ すみれ 6000 noun",
};

TEST(DictionaryWords, CommonReadingsComeFirstAndCountMore)
{
    const auto words = clf_tools::read_dictionary_words(dictionary_lines);
    ASSERT_EQ(words.size(), 10u) << "the broken line is skipped";
    EXPECT_GT(clf_tools::reading_weight(4000), clf_tools::reading_weight(7000));
    EXPECT_EQ(clf_tools::reading_weight(20000), 1);
    EXPECT_EQ(clf_tools::reading_weight(-5000), 16);

    const clf::multidictionary_entries edict = {{"\u6625\u98A8", {{"\u306F", "\u308B", "\u304B", "\u305C"}}},
                                                {"\u9752\u7A7A", {{"\u3042", "\u304A", "\u305E", "\u3089"}}}};
    const auto pairs = clf_tools::weighted_kanji_readings(words, edict, {"\u9752\u7A7A"});
    // 空 alone: そら is commoner than から, and a kanji alone counts many times over a compound.
    const auto sky = readings_of(pairs, "\u7A7A");
    ASSERT_EQ(sky.size(), 2u);
    EXPECT_EQ(sky[0].first, "\u305D\u3089");
    EXPECT_GT(sky[0].second, sky[1].second);
    EXPECT_GT(readings_of(pairs, "\u6625")[0].second, readings_of(pairs, "\u9752\u6625")[0].second);
    // A suffix reading of a lone kanji is not a word of its own: it is not multiplied.
    const auto spring = readings_of(pairs, "\u6625");
    ASSERT_EQ(spring.size(), 2u);
    EXPECT_EQ(spring[1], (std::pair<std::string, int>{"\u3057\u3085\u3093", clf_tools::reading_weight(9000)}));

    EXPECT_EQ(readings_of(pairs, "\u6625\u98A8")[0].first, "\u306F\u308B\u304B\u305C") << "edict adds what ipadic lacks";
    EXPECT_EQ(pairs.count("\u9752\u7A7A"), 0u) << "held out";
    EXPECT_EQ(pairs.count("\u3059\u307F\u308C"), 0u) << "kana words teach the kanji model nothing";
    EXPECT_EQ(readings_of(pairs, "\u7A7A\u3005")[0].first, "\u305D\u3089\u305D\u3089") << "the iteration mark repeats";

    // Verb forms also appear with an ending, which stays in the word; after ん it is voiced.
    bool with_ending = false, voiced = false;
    for (const auto& [word, readings] : pairs) {
        with_ending = with_ending || (word.starts_with("\u5BC4\u3063") && word.size() > 6 && spelled(readings[0]).starts_with("\u3088\u3063"));
        voiced = voiced || word == "\u98DB\u3093\u3060" || word == "\u98DB\u3093\u3067" || word == "\u98DB\u3093\u3060\u308A"
                 || word == "\u98DB\u3093\u3067\u306F" || word == "\u98DB\u3093\u3067\u3082";
    }
    EXPECT_TRUE(with_ending);
    EXPECT_TRUE(voiced);
}

TEST(DictionaryWords, PhraseStreamPartsParticlesButKeepsEndings)
{
    const auto words = clf_tools::read_dictionary_words(dictionary_lines);
    std::mt19937 random(7);
    const auto stream = clf_tools::phrase_stream(words, random);
    // Every word appears, the commoner ones more often; verb forms never stand without an ending.
    const auto count = [&](const std::string& word) { return std::count(stream.begin(), stream.end(), word); };
    EXPECT_GT(count("\u9752\u6625"), 0);
    EXPECT_EQ(count("\u5BC4\u3063"), 0);
    EXPECT_GT(std::count_if(stream.begin(), stream.end(), [](const std::string& w) { return w.starts_with("\u5BC4\u3063"); }), 0);
    for (const auto& word : stream)
        EXPECT_FALSE(word.empty());
}

TEST(DictionaryWords, EdictHoldsOutEveryTwentiethWordWithItsFirstReading)
{
    std::vector<std::string> lines;
    for (int i = 0; i < 40; ++i) {
        const std::string word = "w" + std::to_string(100 + i);
        lines.push_back(word + " first");
        lines.push_back(word + " second");
    }
    const auto held_out = clf_tools::edict_held_out(lines);
    ASSERT_EQ(held_out.size(), 2u);
    EXPECT_EQ(spelled(held_out.at("w119").front()), "first");
    EXPECT_EQ(held_out.count("w139"), 1u);
}

} // namespace
