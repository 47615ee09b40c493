/*
 * Turns Han text and typed romanisation into syllables, each with a tone and phonemes. convert
 * hands the shared CJK code a word splitter over the Chinese dictionary and is called back through
 * convert_item for each item; there read_han looks up the syllables, and add_syllable_records has
 * convert_record pronounce them one by one. Two dictionaries take part: m_chinese_dictionary gives
 * the syllables of Han words, the one named by dictionary_name gives the phonemes of a syllable.
 */
#include "engine/language/chinese_environment.h"

#include "engine/language/strutil.h"
#include "engine/language/word_segmentation.h"

namespace clf {

namespace {

constexpr std::int32_t chinese_longest_word = 6;

// Takes at most one trailing digit as the tone: "ma3" gives the text "ma" and tone 3, while "ma"
// keeps tone 0.
syllable split_tone(std::string text)
{
    syllable result;
    if (!text.empty() && text.back() >= '0' && text.back() <= '9') {
        result.tone = text.back() - '0';
        text.pop_back();
    }
    result.text = std::move(text);
    return result;
}

} // namespace

chinese_environment::chinese_environment(std::string language, std::string phoneset, std::string romanised_phoneset,
                                         std::string chinese_dictionary)
    : environment(std::move(language), std::move(phoneset)), m_romanised_phoneset(std::move(romanised_phoneset)),
      m_chinese_dictionary(std::move(chinese_dictionary))
{
}

std::string chinese_environment::resource_name(const char* suffix) const
{
    // The set is checked when a name is asked for, not in the constructor, so an environment with
    // an unaccepted set can exist until its first lookup. An accepted one gives names such as
    // "mandarin-xsampa-dict".
    if (m_phoneset != "xsampa" && m_phoneset != m_romanised_phoneset)
        throw invalid_phoneset_error(m_phoneset);
    return m_language + "-" + m_phoneset + "-" + suffix;
}

std::string chinese_environment::dictionary_name()
{
    return resource_name("dict");
}

std::string chinese_environment::g2p_model_name()
{
    return resource_name("jsm");
}

std::string chinese_environment::phoneme_table_name()
{
    return resource_name("phonemes");
}

void chinese_environment::load_phoneme_table()
{
    environment::load_phoneme_table();
    // In X-SAMPA a trailing digit is part of the phoneme, not a tone.
    if (m_phoneset == "xsampa")
        m_phoneme_table.set_strip_digits(false);
}

void chinese_environment::segment(utterance& target)
{
    segment_without_spaces(*this, target);
}

std::shared_ptr<const multidictionary> chinese_environment::chinese_words() const
{
    const auto found = resource::find(m_chinese_dictionary, true);
    // An absent resource, one of another type and one without entries all end in the same
    // missing_resource_error.
    const auto* dictionary = dynamic_cast<const multidict_resource*>(found.get());
    auto entries = dictionary != nullptr ? dictionary->entries() : nullptr;
    if (!entries)
        throw missing_resource_error(m_chinese_dictionary);
    return entries;
}

void chinese_environment::convert(utterance& target, bool normalize, bool romanise)
{
    convert_cjk_utterance(*this, target, normalize, romanise, [this]() -> word_splitter {
        // Fetched even when no run needs it, so a missing dictionary shows on every conversion.
        auto words = chinese_words();
        // Capturing words by value keeps the dictionary alive as long as the splitter.
        return [words](const std::string& run) { return segment_words(*words, run, chinese_longest_word); };
    });
}

std::vector<syllable> chinese_environment::read_han(const multidictionary& words, const std::string& text) const
{
    std::vector<std::string> spelled;
    if (auto entry = words.first_entry(text)) {
        spelled = std::move(*entry);
    } else {
        for (const auto& character : strutil::split_utf8(text, true)) {
            const auto entry = words.first_entry(character);
            // One unknown character discards the syllables collected so far, so a word is never
            // half read.
            if (!entry)
                return {};
            spelled.insert(spelled.end(), entry->begin(), entry->end());
        }
    }
    std::vector<syllable> syllables;
    for (auto& current : spelled)
        syllables.push_back(split_tone(std::move(current)));
    return syllables;
}

void chinese_environment::convert_item(item& target, bool romanise)
{
    const auto env = self();
    if (target.m_type != item_word)
        return;
    if (target.m_romanised) {
        convert_romanised_word(target);
        return;
    }
    const auto words = chinese_words();
    const auto syllables = read_han(*words, target.m_text);
    if (syllables.empty()) {
        target.m_type = item_unknown;
        return;
    }
    add_syllable_records(*this, env, target, syllables, romanise);
}

void chinese_environment::convert_record(word_record& target)
{
    // pronounce lower-cases its argument in place, so it gets a copy and the record keeps its
    // text.
    std::string text = target.m_text;
    target.m_phonemes = pronounce(text);
}

} // namespace clf
