/*
 * Checks the trainer's parts on small hand-made data: building training pairs, splitting off
 * held-out words, converting to half precision, and a full train, write and read-back run in both
 * file forms. Expected values are written out by hand, except that the last test only bounds the
 * error rate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "engine/language/environment.h"
#include "engine/language/jsm_resource.h"
#include "tools/language_trainer/half_floats.h"
#include "tools/language_trainer/model_file.h"
#include "tools/language_trainer/training_pairs.h"

namespace {

using entries = clf::multidictionary_entries;

TEST(LanguageTrainer, ChineseWordsAreSpelledAndPronouncedBySyllable)
{
    const entries words = {
        {"\u4E2D\u56FD", {{"zhong1", "guo2"}}},
        {"\u4E2D", {{"Zhong1"}}},
        {"\u9F8D\u4EBA", {{"long2", "ren2"}}}, // ren is not a known syllable
        {"\u56FD\u4E2D", {{"guo2", "zhong1"}, {"x", "y"}}},
    };
    const entries syllables = {{"zhong", {{"zh", "ong"}}}, {"guo", {{"g", "uo"}}}, {"long", {{"l", "ong"}}}};
    // Tone digits and capitals disappear, so Zhong1 falls on the syllable entry zhong. The
    // syllables themselves are part of the result: three of them plus two words make five entries,
    // and with a limit of 1 there are four.
    const auto pairs = clf_tools::chinese_romanised_words(words, syllables, 10);
    const entries expected = {
        {"zhong", {{"zh", "ong"}}},
        {"guo", {{"g", "uo"}}},
        {"long", {{"l", "ong"}}},
        {"zhongguo", {{"zh", "ong", "g", "uo"}}},
        {"guozhong", {{"g", "uo", "zh", "ong"}}},
    };
    EXPECT_EQ(pairs, expected);
    EXPECT_EQ(clf_tools::chinese_romanised_words(words, syllables, 1).size(), 4u) << "one word besides the syllables";
}

TEST(LanguageTrainer, ReadingsAndHeldOutWords)
{
    // Only a line with exactly one word and one reading gives an entry; lines with one, no or
    // three fields are dropped.
    const auto readings = clf_tools::kanji_readings({"\u5B66\u6821 \u304C\u3063\u3053\u3046", "broken", "", "a b c"});
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_EQ(readings.at("\u5B66\u6821").front(), (std::vector<std::string>{"\u304C", "\u3063", "\u3053", "\u3046"}));

    const entries four = {{"d", {{"4"}}}, {"a", {{"1"}}}, {"c", {{"3"}}}, {"b", {{"2"}}}};
    // Counting follows the map's sorted order a, b, c, d and not the order written above, so every
    // second word is b and d.
    const auto [training, held_out] = clf_tools::hold_out(four, 2);
    EXPECT_EQ(held_out, (std::vector<std::string>{"b", "d"}));
    EXPECT_EQ(training.size(), 2u);
    EXPECT_EQ(clf_tools::hold_out(four, 0).second.size(), 0u);
}

TEST(LanguageTrainer, HalfPrecisionValuesReadBackExactlyOrRounded)
{
    struct Case {
        float value;
        std::uint16_t half;
    };
    // Among these are the smallest subnormal (2^-24), the largest finite half (65504), an overflow
    // to infinity and a tie. For 12 = 1.5 * 2^3 the exponent field is 3 + 15 = 18, giving 0x4800,
    // and the fraction adds 0x0200.
    const Case cases[] = {
        {1.0f, 0x3C00}, {-2.0f, 0xC000}, {0.0f, 0x0000}, {5.960464477539063e-08f, 0x0001},
        {65504.0f, 0x7BFF}, {1e6f, 0x7C00}, {1.0009765625f, 0x3C01}, {1.00048828125f, 0x3C00} /* tie to even */,
        {12.0f, 0x4A00}, {-0.5f, 0xB800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(clf_tools::float_to_half(c.value), c.half);
    }
    EXPECT_TRUE(std::isnan(clf::half_to_float(clf_tools::float_to_half(std::nanf("")))));
    // Rounding to 11 significant bits errs by at most about 0.0005 of the value, within the
    // relative part; the absolute part covers 1e-6, which is subnormal and has steps of about
    // 6e-8.
    for (const float value : {0.1f, -3.75f, 1234.5f, 1e-6f})
        EXPECT_NEAR(clf::half_to_float(clf_tools::float_to_half(value)), value, std::fabs(value) * 1e-3 + 6e-8);
    EXPECT_EQ(clf_tools::half_bytes({1.0f, -2.0f}), (std::vector<std::uint8_t>{0x00, 0x3C, 0x00, 0xC0}));
}

TEST(LanguageTrainer, ModelFilesOfASmallSampleReadBackAndPronounce)
{
    // Syllables of two letters, and words made of them: the model has to learn the spelling.
    entries pairs;
    const std::vector<std::pair<std::string, std::vector<std::string>>> syllables = {
        {"ka", {"k", "a"}}, {"ki", {"k", "i"}}, {"sa", {"s", "a"}}, {"si", {"s", "i"}}, {"ta", {"t", "a"}}};
    for (const auto& [first, first_sounds] : syllables) {
        pairs[first] = {first_sounds};
        for (const auto& [second, second_sounds] : syllables) {
            auto sounds = first_sounds;
            sounds.insert(sounds.end(), second_sounds.begin(), second_sounds.end());
            pairs[first + second] = {sounds};
        }
    }
    clf::jsm_settings settings;
    std::ostringstream progress;
    for (const bool text : {false, true}) {
        SCOPED_TRACE(text ? "text form" : "binary form");
        // Five syllables and their 25 combinations make 30 words, so holding out every fifth
        // leaves six for the error rate. The limit of 0.2 below therefore allows one wrong word
        // (1/6) but not two (2/6).
        const auto written = clf_tools::train_model_file(pairs, settings, 2, 1.0, text, 5, progress);
        EXPECT_FALSE(written.bytes.empty());
        EXPECT_LT(written.held_out_error_rate, 0.2);
    }
}

} // namespace
