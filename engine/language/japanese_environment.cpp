/*
 * Runs the Japanese conversion on top of helpers shared with other languages: convert hands them a
 * word splitter, and convert_item turns one word into syllable records by way of its kana reading.
 * Splitting relies on a tokenizer model that is looked for on first use, with the "edict" word
 * list as the fallback. Resource names depend on the phoneme set, which is checked each time one
 * is asked for. In the other direction, syllabify groups bare phonemes into syllables by comparing
 * neighbouring phoneme classes.
 */
#include "engine/language/japanese_environment.h"

#include "engine/language/cjk_items.h"
#include "engine/language/strutil.h"
#include "engine/language/syllables.h"
#include "engine/language/table_resources.h"
#include "engine/language/word_segmentation.h"

namespace clf {

namespace {

// Limits words on the "edict" path of split_words; the tokenizer path does not use it.
constexpr std::int32_t japanese_longest_word = 6;

} // namespace

japanese_environment::japanese_environment() : japanese_environment(std::string()) {}

// Both models start as empty objects that are later filled in place, so is_loaded() can be asked
// through these pointers without holding the lock.
japanese_environment::japanese_environment(std::string phoneset)
    : environment("japanese", std::move(phoneset)),
      m_tokenizer(std::make_unique<tokenizer>(12, 14, 2, 2, 2, 2, 0.9, 0.1)),
      m_kanji_model(std::make_unique<jsm_model>())
{
}

japanese_environment::~japanese_environment() = default;

// The constructor accepts any phoneme set, so an unsupported one shows up here, when a resource
// name is requested.
void japanese_environment::check_phoneset() const
{
    if (m_phoneset != "romaji")
        throw invalid_phoneset_error(m_phoneset);
}

std::string japanese_environment::dictionary_name()
{
    check_phoneset();
    return "japanese-romaji-dict";
}

std::string japanese_environment::g2p_model_name()
{
    check_phoneset();
    return "japanese-romaji-jsm";
}

std::string japanese_environment::phoneme_table_name()
{
    check_phoneset();
    return "japanese-romaji-phonemes";
}

void japanese_environment::segment(utterance& target)
{
    segment_without_spaces(*this, target);
}

void japanese_environment::convert(utterance& target, bool normalize, bool romanise)
{
    // The splitter captures this, so it must not outlive the environment. Building it loads
    // nothing; the tokenizer is sought when a run is actually split.
    convert_cjk_utterance(*this, target, normalize, romanise, [this]() -> word_splitter {
        return [this](const std::string& run) { return split_words(run); };
    });
}

// Tries to fill the tokenizer from either a float or a table resource. A missing or unusable model
// is not an error here: the flag records it, and split_words then takes the word list.
void japanese_environment::load_tokenizer()
{
    if (m_tokenizer_unavailable.load(std::memory_order_acquire) || m_tokenizer->is_loaded())
        return;
    std::lock_guard lock(m_mutex);
    // Another thread may have finished the attempt while this one waited. The mutex already orders
    // the flag here, so a relaxed read is enough.
    if (m_tokenizer->is_loaded() || m_tokenizer_unavailable.load(std::memory_order_relaxed))
        return;
    const auto found = resource::find("japanese-tokenizer", true);
    if (const auto* values = dynamic_cast<const float_resource*>(found.get())) {
        const auto snapshot = values->values();
        if (snapshot)
            m_tokenizer->load_floats(*snapshot);
        resource::release_chain(found.get(), true);
    } else if (const auto* table = dynamic_cast<const table_resource*>(found.get())) {
        const auto rows = table->rows();
        if (rows)
            m_tokenizer->load_table(*rows);
        resource::release_chain(found.get(), true);
    }
    // Set last, so that a finished attempt without a model is not repeated for each run of text.
    // If loading throws, the flag stays false and a later call tries again.
    m_tokenizer_unavailable.store(!m_tokenizer->is_loaded(), std::memory_order_release);
}

std::vector<std::string> japanese_environment::split_words(const std::string& text)
{
    load_tokenizer();
    if (m_tokenizer->is_loaded())
        return m_tokenizer->tokenize(strutil::split_utf8(text, true));
    const auto found = resource::find("edict", true);
    const auto* dictionary = dynamic_cast<const multidict_resource*>(found.get());
    const auto entries = dictionary != nullptr ? dictionary->entries() : nullptr;
    if (!entries)
        throw missing_resource_error("edict");
    return segment_words(*entries, text, japanese_longest_word);
}

void japanese_environment::convert_item(item& target, bool romanise)
{
    const auto env = self();
    if (target.m_type != item_word)
        return;
    // Romanised input has no kana to read, so it skips the reading tables altogether.
    if (target.m_romanised) {
        convert_romanised_word(target);
        return;
    }
    // A word the tables cannot read (a leading prolonged sound mark, a character of another
    // script) is kept as an unknown item instead of aborting the whole line.
    bool every_character_read = true;
    std::vector<syllable> syllables;
    // kana_to_romaji finishes before the first syllable is stored, so a failure leaves no partial
    // list. Only unknown characters are absorbed; a missing resource still reaches the caller.
    try {
        for (auto& text : kana_to_romaji(read_word(target.m_text, every_character_read)))
            syllables.push_back({std::move(text), 0});
    } catch (const unknown_item_error&) {
        every_character_read = false;
    }
    if (!every_character_read || syllables.empty()) {
        target.m_type = item_unknown;
        return;
    }
    add_syllable_records(*this, env, target, syllables, romanise);
}

void japanese_environment::convert_record(word_record& target)
{
    // pronounce lower-cases its argument in place, so it works on a copy and the record keeps its
    // spelling.
    std::string text = target.m_text;
    target.m_phonemes = pronounce(text);
}

std::vector<word_record> japanese_environment::syllabify(const std::vector<std::string>& phonemes)
{
    load_phoneme_table();
    if (phonemes.empty())
        return {};
    const auto env = self();
    const bool isolate_cl = get_bool_option("isolate_cl_syllable", false);
    // Ranks a phoneme by its place in a syllable: 1 for an onset, 0 for a nucleus, -1 for a coda.
    auto role = [&](const std::string& phoneme) {
        if (m_phoneme_table.is_vowel(phoneme))
            return 0;
        if (phoneme == "cl" && isolate_cl)
            return 0;
        const auto phoneme_class = m_phoneme_table.class_of(phoneme);
        if (phoneme_class == phoneme_coda)
            return -1;
        return phoneme_class == phoneme_silence ? 0 : 1;
    };
    // A group is at most a consonant, a vowel (or an isolated "cl", or a silence) and a coda.
    std::vector<std::vector<std::string>> groups{{phonemes.front()}};
    int previous = role(phonemes.front());
    for (std::size_t i = 1; i < phonemes.size(); ++i) {
        const int current = role(phonemes[i]);
        // Only a falling rank continues the group. Ranks 1, 0, -1, 1, 0 give one group of three
        // and one of two, while two vowels in a row (0, 0) are split.
        if (current < previous)
            groups.back().push_back(phonemes[i]);
        else
            groups.push_back({phonemes[i]});
        previous = current;
    }
    return group_phonemes(env, groups);
}

} // namespace clf
