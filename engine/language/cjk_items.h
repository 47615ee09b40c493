#pragma once
// The item step shared by the Chinese and Japanese environments: text into items with every run
// of CJK characters replaced by one word item per word, and the word records of a reading.
// Stateless.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/language/records.h"

namespace clf {

using word_splitter = std::function<std::vector<std::string>(const std::string& run)>;

// Segments the text without spaces; each CJK run becomes the words `split` gives for it (at the
// run's position plus the bytes of the words before), letter runs become romanised words.
std::vector<item> split_cjk_runs(const std::shared_ptr<environment>& env, const std::string& text,
                                 const word_splitter& split);

struct syllable {
    std::string text;
    std::int32_t tone = 0;
};

// Appends one word record per syllable to the item, replaces the item's text by the syllables
// joined when `romanise` is set, then fills every record of the item through the environment's
// convert_record. An empty syllable list changes nothing.
void add_syllable_records(environment& env, const std::shared_ptr<environment>& self, item& target,
                          const std::vector<syllable>& syllables, bool romanise);

} // namespace clf
