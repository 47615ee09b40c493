#pragma once
// English lyrics into ARPAbet syllables with stress: words from the pronouncing dictionary
// "cmudict", or from the grapheme-to-phoneme model when the dictionary lacks them. Several
// threads may use one environment at once (see environment).

#include <string>
#include <vector>

#include "engine/language/environment.h"

namespace clf {

class english_environment : public environment {
public:
    english_environment();
    explicit english_environment(std::string phoneset);

    void segment(utterance& target) override;
    void convert(utterance& target, bool normalize, bool romanise) override;
    void convert_item(item& target, bool romanise) override;
    void convert_record(word_record& target) override;
    std::vector<word_record> syllabify(const std::vector<std::string>& phonemes) override;
    std::string dictionary_name() override;
    std::string g2p_model_name() override;
    std::string phoneme_table_name() override;

private:
    // The English item steps: letter runs become words; ordinals, apostrophes, currency amounts
    // and blanks are merged into their neighbours.
    std::vector<item> merge_items(std::vector<item> items, bool normalize) const;
    // "the" becomes "iy" before a vowel and "ax" otherwise.
    void adjust_articles(std::vector<item>& items) const;
    void check_phoneset() const;
};

} // namespace clf
