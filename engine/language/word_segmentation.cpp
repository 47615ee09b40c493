/*
 * Splits a text into characters and covers them twice with the longest dictionary words, once from
 * the left and once from the right. Both passes share longest_match and differ only in where a
 * candidate starts. The two word lists are then compared and one is returned.
 */
#include "engine/language/word_segmentation.h"

#include <algorithm>

#include "engine/language/records.h"
#include "engine/language/strutil.h"

namespace clf {

namespace {

std::string joined(const std::vector<std::string>& characters, std::size_t first, std::size_t count)
{
    std::string word;
    for (std::size_t i = first; i < first + count; ++i)
        word += characters[i];
    return word;
}

// How many characters the longest dictionary word among the candidates has, trying lengths from
// `longest` down to 2 with each candidate starting at start_of(length); 1 when none is found.
template <typename start_function>
std::size_t longest_match(const multidictionary& dictionary, const std::vector<std::string>& characters,
                          std::size_t longest, start_function start_of)
{
    // Single characters are not looked up; the fallback of 1 ensures that both passes move on by
    // at least one character.
    for (std::size_t length = longest; length >= 2; --length)
        if (dictionary.contains(joined(characters, start_of(length), length)))
            return length;
    return 1;
}

} // namespace

std::vector<std::string> segment_words(const multidictionary& dictionary, const std::string& text,
                                       std::int32_t max_chars)
{
    const auto characters = strutil::split_utf8(text, true);
    const std::size_t n = characters.size();
    // A max_chars below 1 acts as 1, which makes every character its own word.
    const auto window = static_cast<std::size_t>(std::max(max_chars, 1));

    std::vector<std::string> forward;
    for (std::size_t i = 0; i < n;) {
        const std::size_t length
            = longest_match(dictionary, characters, std::min(window, n - i), [i](std::size_t) { return i; });
        forward.push_back(joined(characters, i, length));
        i += length;
    }

    // Words are found last to first, hence the reversal afterwards.
    std::vector<std::string> backward;
    for (std::size_t end = n; end > 0;) {
        const std::size_t length = longest_match(dictionary, characters, std::min(window, end),
                                                 [end](std::size_t candidate) { return end - candidate; });
        backward.push_back(joined(characters, end - length, length));
        end -= length;
    }
    std::reverse(backward.begin(), backward.end());

    if (forward.size() != backward.size())
        return forward.size() < backward.size() ? forward : backward;
    // With ABC, AB and CD in the dictionary, ABCD gives ABC|D forward and AB|CD backward: two
    // words each, but only the forward result has a single character, so backward wins.
    return count_single_character_words(forward) < count_single_character_words(backward) ? forward : backward;
}

} // namespace clf
