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

// The segment operation of the Chinese and Japanese environments: the utterance's items become
// its text's items without spaces, unless the utterance belongs to another environment.
void segment_without_spaces(environment& owner, utterance& target);

// Their convert operation: once the utterance is known to belong to `owner`, `prepare` gives the
// splitter of CJK runs; the items are split, normalised when asked and converted one by one, and
// replace the utterance's items only at the end.
void convert_cjk_utterance(environment& owner, utterance& target, bool normalize, bool romanise,
                           const std::function<word_splitter()>& prepare);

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
