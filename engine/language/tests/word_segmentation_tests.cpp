/*
 * Checks dictionary-based word splitting, which matches the longest known words from both ends of
 * the text and picks one of the two results. Each case builds a small dictionary and compares the
 * words returned for a given window, the longest match in characters that may be tried.
 */
#include <gtest/gtest.h>

#include "engine/language/strutil.h"
#include "engine/language/word_segmentation.h"

namespace {

// A, B, C and D are four different Han characters.
const std::string A = "\u4E00", B = "\u4E8C", C = "\u4E09", D = "\u56DB";

// Each word gets the same dummy entry, since only the keys matter for matching.
clf::multidictionary dictionary_of(const std::vector<std::string>& words)
{
    clf::multidictionary_entries entries;
    for (const auto& word : words)
        entries[word].push_back({"x"});
    return clf::multidictionary(entries);
}

TEST(WordSegmentation, ChoosesBetweenForwardAndBackwardMatching)
{
    struct Case {
        const char* name;
        std::vector<std::string> dictionary;
        std::string text;
        std::vector<std::string> words;
    };
    // For the tie, forward matching gives AB, C, D and backward gives A, BC, D: three words and
    // two single characters each, so backward wins. The window is 3, so the four-character word
    // ABCD is never matched.
    const Case cases[] = {
        {"empty text", {A + B}, "", {}},
        {"no word known", {}, A + B + C, {A, B, C}},
        {"backward has fewer words", {A + B, B + C + D}, A + B + C + D, {A, B + C + D}},
        {"forward has fewer words", {A + B + C, C + D}, A + B + C + D, {A + B + C, D}},
        {"backward has fewer single characters", {A + B, A + B + C, C + D}, A + B + C + D, {A + B, C + D}},
        {"forward has fewer single characters", {A + B, B + C + D, C + D}, A + B + C + D, {A + B, C + D}},
        {"a tie goes backward", {A + B, B + C}, A + B + C + D, {A, B + C, D}},
        {"longer than the window", {A + B + C + D}, A + B + C + D, {A, B, C, D}},
        {"malformed byte ends the text", {A + B}, A + B + "\xFF" + C, {A + B}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clf::segment_words(dictionary_of(c.dictionary), c.text, 3), c.words);
    }
}

TEST(WordSegmentation, KanaAndLettersAreCharactersToo)
{
    // The window of 6 exceeds the four-character kana word, so the word can match whole, and the
    // unknown letter stands alone.
    const auto words = clf::segment_words(dictionary_of({"\u304C\u3063\u3053\u3046"}), "a\u304C\u3063\u3053\u3046", 6);
    EXPECT_EQ(words, (std::vector<std::string>{"a", "\u304C\u3063\u3053\u3046"}));
}

} // namespace
