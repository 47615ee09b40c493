// Readings of Japanese words and their romaji syllables.

#include <algorithm>
#include <array>
#include <string_view>

#include <utf8.h>

#include "engine/language/codepoint_class.h"
#include "engine/language/japanese_environment.h"
#include "engine/language/jsm_resource.h"
#include "engine/language/strutil.h"
#include "engine/language/table_resources.h"

namespace clf {

namespace {

// Placeholder for a small tsu. Unless isolate_cl_syllable is set, kana_to_romaji replaces it with
// a doubled first letter on the next syllable.
const std::string sokuon = "cl";
const std::string prolonged_sound_mark = "\u30FC";
// Syllables that keep their consonant and take a "y" before the small kana's vowel: "ki" with "ya"
// becomes "k" + "y" + "a".
constexpr std::array<std::string_view, 8> palatalised = {"hi", "ki", "gi", "mi", "ni", "bi", "pi", "ri"};

// Looks at the first code point of each grapheme; one that is not kana is enough to make the whole
// unit count as not written in kana.
bool written_as_kana(const std::vector<std::string>& graphemes)
{
    for (const auto& grapheme : graphemes) {
        auto it = grapheme.begin();
        if (grapheme.empty() || (codepoint_class(utf8::next(it, grapheme.end())) & cp_kana) == 0)
            return false;
    }
    return true;
}

// Fetches a kana table or throws, so callers can use the result without a null check. The returned
// pointer shares ownership of the entries and stays valid after the local resource handle is gone.
std::shared_ptr<const dictionary_entries> kana_table(const std::string& name)
{
    const auto found = resource::find(name, true);
    const auto* table = dynamic_cast<const dict_resource*>(found.get());
    auto entries = table != nullptr ? table->entries() : nullptr;
    if (!entries)
        throw environment::missing_resource_error(name);
    return entries;
}

// The first string of a key's list; empty when the key is missing or lists nothing.
std::string value_of(const dictionary_entries& table, const std::string& key)
{
    const auto found = table.find(key);
    return found == table.end() || found->second.empty() ? std::string() : found->second.front();
}

// A small kana merged into the syllable before it: きゃ kya, しゃ sha, ちぇ che, くぁ kwa, うぃ wi.
void merge_small_kana(std::vector<std::string>& syllables, const std::string& small)
{
    // Tested before the empty case because a small tsu acts on the kana after it, not on the
    // syllable before it, and so is kept even at the start of a word.
    if (small == "tsu") {
        syllables.push_back(sokuon);
        return;
    }
    // With nothing to merge into, the small kana becomes a syllable of its own.
    if (syllables.empty()) {
        syllables.push_back(small);
        return;
    }
    std::string& last = syllables.back();
    if (last.size() == 2) {
        if (last == "ku" || last == "gu")
            last = last.substr(0, 1) + "w" + small.back();
        else if (std::find(palatalised.begin(), palatalised.end(), last) != palatalised.end())
            last = last.substr(0, 1) + "y" + small.back();
        else
            last = last.substr(0, 1) + small;
    } else if (last.size() == 3 && small.size() == 1) {
        // Keeps a two-letter consonant and replaces the vowel: "tsu" with "a" gives "tsa".
        last = last.substr(0, 2) + small;
    } else if (last.size() > 1) {
        last = last.substr(0, last.size() - 1) + small.substr(1);
    } else if (last == "u") {
        last = "w" + small;
    } else if (last == "i") {
        last = "y" + small;
    } else {
        syllables.push_back(small);
    }
}

} // namespace

// Loads the kanji model on first need. Unlike the tokenizer, a failure throws and is not
// remembered, so the next word that needs the model tries again.
void japanese_environment::load_kanji_model()
{
    if (m_kanji_model->is_loaded())
        return;
    std::lock_guard lock(m_mutex);
    if (m_kanji_model->is_loaded())
        return;
    const std::string name = "japanese-kanji-jsm";
    const auto found = resource::find(name, true);
    bool filled = false;
    if (const auto* model = dynamic_cast<const jsm_resource*>(found.get())) {
        filled = m_kanji_model->load_from_resource(model);
    } else if (const auto* table = dynamic_cast<const table_resource*>(found.get())) {
        const auto rows = table->rows();
        filled = rows && m_kanji_model->load_from_rows(*rows);
    } else {
        throw missing_resource_error(name);
    }
    // The resource's own parsed data goes; the model keeps the one copy.
    resource::release_chain(found.get(), false);
    // Checked after the release, so the resource's parsed data is dropped even when the model
    // could not be filled from it.
    if (!filled)
        throw missing_resource_error(name);
}

// Drops the flag from read_word, so characters without a reading are simply absent from the
// returned string.
std::string japanese_environment::kanji_reading(const std::string& word)
{
    bool every_character_read = true;
    return read_word(word, every_character_read);
}

// A non-empty "edict" entry settles the whole word with its first reading; otherwise the model
// reads it unit by unit. The flag is only ever lowered here, so the caller must pass it in as
// true.
std::string japanese_environment::read_word(const std::string& word, bool& every_character_read)
{
    const auto found = resource::find("edict", true);
    if (const auto* dictionary = dynamic_cast<const multidict_resource*>(found.get())) {
        if (const auto entries = dictionary->entries())
            if (const auto entry = entries->first_entry(word); entry && !entry->empty())
                return entry->front();
    }
    // Reached only when "edict" gave no reading, so words listed there need no kanji model.
    load_kanji_model();
    std::string reading;
    for (auto& unit : m_kanji_model->decode(strutil::split_utf8(word, true))) {
        // Kana in the written word are read as written, whatever the model predicted.
        const auto& spelled = written_as_kana(unit.graphemes) ? unit.graphemes : unit.phonemes;
        // The model gave this unit no phonemes. Reading goes on with the rest of the word, and the
        // flag tells convert_item that the result has a gap.
        if (spelled.empty() && !unit.graphemes.empty())
            every_character_read = false;
        for (const auto& kana : spelled)
            reading += kana;
    }
    return reading;
}

std::vector<std::string> japanese_environment::kana_to_romaji(const std::string& reading)
{
    const auto hiragana = kana_table("japanese-hira2romaji-dict");
    const auto katakana = kana_table("japanese-kata2romaji-dict");
    const auto small_kana = kana_table("japanese-sute2romaji-dict");
    const bool isolate_cl = get_bool_option("isolate_cl_syllable", false);

    std::vector<std::string> syllables;
    for (const auto& character : strutil::split_utf8(reading, true)) {
        // Small kana come first because they usually rewrite the previous syllable instead of
        // adding one.
        if (small_kana->count(character) != 0) {
            const std::string small = value_of(*small_kana, character);
            // The merge rules need a letter to take; an empty value reads nothing.
            if (small.empty())
                throw unknown_item_error(character);
            merge_small_kana(syllables, small);
            continue;
        }
        std::string romaji = value_of(*hiragana, character);
        if (romaji.empty())
            romaji = value_of(*katakana, character);
        // The mark repeats the last letter of the syllable before it: after "ka" it adds "a". At
        // the start of a reading there is nothing to repeat, so it falls through to the error
        // below.
        if (romaji.empty() && character == prolonged_sound_mark && !syllables.empty())
            romaji = syllables.back().substr(syllables.back().size() - 1);
        if (romaji.empty())
            throw unknown_item_error(character);
        // Resolves a waiting "cl": "ki", "cl" followed by "te" becomes "ki", "tte". With
        // isolate_cl_syllable set, all three stay separate. A "cl" at the end of the reading has
        // no successor and remains.
        if (!syllables.empty() && syllables.back() == sokuon && !isolate_cl)
            syllables.back() = romaji.substr(0, 1) + romaji;
        else
            syllables.push_back(romaji);
    }

    // Runs once all merging is done, since a lone "i" or "u" may still have become part of a later
    // small kana. Changes carry forward from left to right: "ke", "i", "i" becomes "ke", "e", "e",
    // because the second step already sees the new "e".
    for (std::size_t i = 1; i < syllables.size(); ++i) {
        const char before = syllables[i - 1].empty() ? '\0' : syllables[i - 1].back();
        if (syllables[i] == "i" && get_bool_option("resolve_ei_to_ee", true) && before == 'e')
            syllables[i] = "e";
        else if (syllables[i] == "u" && get_bool_option("resolve_ou_to_oo", true) && before == 'o')
            syllables[i] = "o";
    }
    return syllables;
}

} // namespace clf
