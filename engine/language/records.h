#pragma once
// The records that carry text through a language environment and the result back: an utterance
// holds a text and its items, an item one segment of the text with its word records, a word
// record one syllable or reading unit with its phonemes. Records refer to their environment only
// weakly; their forwarding operations do nothing once it is gone. Value types without locks.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace clf {

class environment;

enum item_type : std::int32_t {
    item_word = 0,
    item_number = 1,
    item_index = 2,
    item_currency = 3,
    item_unit = 4,
    item_punctuation = 5,
    // A word the environment could not read (a character no dictionary or model knows): kept
    // with its text and without records, so the caller can show it instead of losing it.
    item_unknown = 6,
    item_alphabet_chunk = 7,
    item_cjk_chunk = 8,
};

// "word", "number" ...; "unknown" for 6 and codes outside 0 to 8.
std::string item_type_name(std::int32_t type);

struct word_record {
    std::weak_ptr<environment> m_environment;
    std::string m_text;
    std::int32_t m_tone = 0;
    std::vector<std::string> m_phonemes;

    void convert();
};

struct item {
    // Reads the environment's language for types other than alphabet and CJK chunks.
    item(const std::shared_ptr<environment>& environment, std::int32_t type);

    std::weak_ptr<environment> m_environment;
    std::string m_text;
    std::int32_t m_type;
    double m_value = 0.0;
    std::string m_symbol;
    bool m_romanised;
    std::vector<word_record> m_records;
    std::int32_t m_position = 0;

    void convert(bool romanise);
};

struct utterance {
    std::weak_ptr<environment> m_environment;
    std::string m_text;
    std::vector<item> m_items;

    void convert(bool normalize, bool romanise);
    void segment();
};

// How many strings are exactly one UTF-8 character (an invalid sequence ends a string's split).
std::int32_t count_single_character_words(const std::vector<std::string>& words);

} // namespace clf
