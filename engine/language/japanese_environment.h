#pragma once
// Japanese lyrics in kanji, kana and romaji into romaji syllables and their phonemes: CJK runs are
// split into words by the word tokenizer (or by the "edict" word list when no tokenizer model can
// be read), each word is read as kana (from "edict" or the kanji reading model) and the kana cut
// into romaji syllables. Several threads may use one environment at once: the tokenizer and the
// kanji model are loaded under m_mutex and only read afterwards (see environment).

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/language/environment.h"
#include "engine/language/jsm_model.h"
#include "engine/language/tokenizer.h"

namespace clf {

class japanese_environment : public environment {
public:
    japanese_environment();
    explicit japanese_environment(std::string phoneset);
    ~japanese_environment() override;

    void segment(utterance& target) override;
    void convert(utterance& target, bool normalize, bool romanise) override;
    void convert_item(item& target, bool romanise) override;
    void convert_record(word_record& target) override;
    std::vector<word_record> syllabify(const std::vector<std::string>& phonemes) override;
    std::string dictionary_name() override;
    std::string g2p_model_name() override;
    std::string phoneme_table_name() override;

    // A run of CJK characters into words.
    std::vector<std::string> split_words(const std::string& text);
    // The kana reading of a word; kana written in the word stay as written.
    std::string kanji_reading(const std::string& word);
    // Kana into romaji syllables ("kya", "n", "cl", ...); unknown_item_error for a character that
    // no kana table lists.
    std::vector<std::string> kana_to_romaji(const std::string& reading);

private:
    void check_phoneset() const;
    void load_tokenizer();
    void load_kanji_model();
    // kanji_reading, also telling whether every character of the word got a reading.
    std::string read_word(const std::string& word, bool& every_character_read);

    std::unique_ptr<tokenizer> m_tokenizer;
    std::unique_ptr<jsm_model> m_kanji_model;
    // Written under m_mutex after the one attempt to read the tokenizer model; read without it.
    std::atomic<bool> m_tokenizer_unavailable{false};
};

} // namespace clf
