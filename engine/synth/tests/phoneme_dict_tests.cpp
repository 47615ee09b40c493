/*
 * Checks how a phoneme_dict resolves a phoneme's category, flags and id, first with a voice's own
 * categories laid over the phoneme set, then through the shared lookup by two names. Both tests
 * rest on the small table that test_english() registers, so the expected indices and counts change
 * with it.
 */
#include "engine/synth/phoneme_dict.h"

#include "engine/synth/tests/test_language.h"

#include "engine/language/environment.h"
#include "engine/voicedb/types/common_master.h"

#include <gtest/gtest.h>

namespace qlx {
namespace {

phoneme_dict voice_dictionary()
{
    config::common_master voice;
    voice.m_phoneme_categories = {{"br", "breath"}, {"aa", "stop"}, {"hum", "murmur"}, {"kx", "stop"}};
    return phoneme_dict(test_english(), voice);
}

TEST(PhonemeDict, CategoriesComeFromTheVoiceFirstThenThePhonemeSet)
{
    const auto dict = voice_dictionary();
    struct Case {
        const char* phoneme;
        std::int32_t category;
        bool vowel;
        bool silence;
        bool unknown;
        std::int32_t id;
    };
    // The table has aa as a vowel, but the voice calls it a stop: plain aa gives 2, while aa1,
    // which the voice does not list, falls back to the vowel entry and gives 0.
    const Case cases[] = {
        {"ay", 1, true, false, false, 1},
        {"ay1", 1, true, false, false, 1},
        {"aa", 2, false, false, false, 0},
        {"aa1", 0, true, false, false, 0},
        {"br", 11, false, true, true, 4},
        {"hum", 12, false, false, true, -1},
        {"kx", 2, false, false, true, 0},
        {"", 10, false, true, true, -1},
        {"zz", 10, false, true, true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phoneme);
        EXPECT_EQ(dict.get_category(c.phoneme), c.category);
        EXPECT_EQ(dict.is_vowel(c.phoneme), c.vowel);
        EXPECT_EQ(dict.is_silence(c.phoneme), c.silence);
        EXPECT_EQ(dict.is_unknown(c.phoneme), c.unknown);
        EXPECT_EQ(dict.get_phoneme_id(c.phoneme), c.id);
    }
    EXPECT_TRUE(dict.has_phoneme("hum"));
    EXPECT_FALSE(dict.has_phoneme("zz"));
    // Eight table lines plus four voice entries; aa counts twice, once from each source.
    EXPECT_EQ(dict.list_phonemes().size(), 8u + 4u);
    EXPECT_EQ(dict.list_index("s"), 3);
    EXPECT_GE(dict.list_index("hum"), 5);
    EXPECT_EQ(dict.list_index("zz"), -1);
}

TEST(PhonemeDict, CachesShareEnvironmentsAndDictionaries)
{
    const auto environment = test_english();
    EXPECT_EQ(get_language_environment("english", "arpabet"), environment);
    const phoneme_dict* cached = get_phoneme_dict("english", "arpabet");
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(get_phoneme_dict("english", "arpabet"), cached);
    EXPECT_EQ(cached->get_category("br"), 11);
    EXPECT_EQ(cached->get_category("cl"), 2);
    EXPECT_EQ(cached->get_phoneme_id("cl"), 4);
    EXPECT_THROW(get_phoneme_dict("klingon", "x"), clf::environment::invalid_language_error);
    // The first failure must not leave an empty entry behind, or this call would return instead of
    // throwing.
    EXPECT_THROW(get_phoneme_dict("klingon", "x"), clf::environment::invalid_language_error) << "nothing was cached";
}

} // namespace
} // namespace qlx
