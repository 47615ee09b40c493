#pragma once
// Chinese lyrics into syllables with tone digits and phonemes: runs of Han characters are split
// into words of the Chinese dictionary and read from it; typed pinyin or Jyutping is pronounced
// whole and cut into syllables. Mandarin and Cantonese differ only in their names. Several
// threads may use one environment at once (see environment).

#include <string>
#include <vector>

#include "engine/language/cjk_items.h"
#include "engine/language/environment.h"
#include "engine/language/table_resources.h"

namespace clf {

class chinese_environment : public environment {
public:
    void load_phoneme_table() override;
    void segment(utterance& target) override;
    void convert(utterance& target, bool normalize, bool romanise) override;
    void convert_item(item& target, bool romanise) override;
    void convert_record(word_record& target) override;
    std::string dictionary_name() override;
    std::string g2p_model_name() override;
    std::string phoneme_table_name() override;

protected:
    // `romanised_phoneset` is the second accepted phoneme set besides "xsampa"; `chinese_dictionary`
    // names the dictionary of Han words.
    chinese_environment(std::string language, std::string phoneset, std::string romanised_phoneset,
                        std::string chinese_dictionary);

private:
    // The resource name of the phoneme set with the suffix; invalid_phoneset_error for another set.
    std::string resource_name(const char* suffix) const;
    std::shared_ptr<const multidictionary> chinese_words() const;
    // The syllables of a Han word: its own entry, or its characters' entries; empty when a
    // character is missing.
    std::vector<syllable> read_han(const multidictionary& words, const std::string& text) const;

    std::string m_romanised_phoneset;
    std::string m_chinese_dictionary;
};

class mandarin_environment : public chinese_environment {
public:
    mandarin_environment() : mandarin_environment(std::string()) {}
    explicit mandarin_environment(std::string phoneset)
        : chinese_environment("mandarin", std::move(phoneset), "pinyin-c", "cedict") {}
};

class cantonese_environment : public chinese_environment {
public:
    cantonese_environment() : cantonese_environment(std::string()) {}
    explicit cantonese_environment(std::string phoneset)
        : chinese_environment("cantonese", std::move(phoneset), "jyutping-c", "cedict-canto") {}
};

} // namespace clf
