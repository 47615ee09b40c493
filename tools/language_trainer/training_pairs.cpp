/*
 * Turns dictionary entries and word lists into maps from a spelled word to its phoneme lists, and
 * divides such maps for training and testing. Lines parsed by kanji_readings can go on to
 * romaji_words, while chinese_romanised_words works from two loaded dictionaries. Word limits and
 * held-out choices walk the keys in sorted order, so equal input gives an equal selection. Nothing
 * is kept between calls.
 */
#include "tools/language_trainer/training_pairs.h"

#include <algorithm>

#include "engine/language/japanese_environment.h"
#include "engine/language/strutil.h"

namespace clf_tools {

namespace {

// Removes at most one trailing digit, then lowers the case, so "Hao3" is looked up as "hao".
std::string toneless(std::string syllable)
{
    if (!syllable.empty() && syllable.back() >= '0' && syllable.back() <= '9')
        syllable.pop_back();
    return strutil::to_lower(syllable);
}

} // namespace

std::vector<std::string> sorted_keys(const clf::multidictionary_entries& entries)
{
    std::vector<std::string> keys;
    for (const auto& [key, values] : entries)
        keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

clf::multidictionary_entries chinese_romanised_words(const clf::multidictionary_entries& words,
                                                     const clf::multidictionary_entries& syllables, std::size_t limit)
{
    clf::multidictionary_entries pairs;
    // Syllables go in first, because the emplace below never replaces an entry: a word spelled
    // "xi" + "an" leaves an existing syllable "xian" as it is.
    for (const auto& [syllable, pronunciations] : syllables)
        if (!pronunciations.empty())
            pairs[syllable] = {pronunciations.front()};
    std::size_t taken = 0;
    for (const auto& key : sorted_keys(words)) {
        // Each word must have at least one reading, since front() is taken unchecked.
        const auto& entry = words.at(key).front();
        if (taken >= limit || entry.size() < 2)
            continue;
        std::string spelled;
        std::vector<std::string> phonemes;
        bool known = true;
        for (const auto& syllable : entry) {
            const auto found = syllables.find(toneless(syllable));
            known = known && found != syllables.end() && !found->second.empty();
            if (!known)
                break;
            spelled += found->first;
            phonemes.insert(phonemes.end(), found->second.front().begin(), found->second.front().end());
        }
        // Only a new spelling counts towards the limit; a word whose joined spelling is already
        // present uses up none of it.
        if (known && pairs.emplace(spelled, std::vector<std::vector<std::string>>{phonemes}).second)
            ++taken;
    }
    return pairs;
}

clf::multidictionary_entries kanji_readings(const std::vector<std::string>& lines)
{
    clf::multidictionary_entries readings;
    for (const auto& line : lines) {
        const auto fields = strutil::split(line, ' ');
        // Lines without exactly two non-empty fields are skipped. A repeated word gathers its
        // readings in line order, so front() is later the first one listed.
        if (fields.size() == 2 && !fields[0].empty() && !fields[1].empty())
            readings[fields[0]].push_back(strutil::split_utf8(fields[1], true));
    }
    return readings;
}

clf::multidictionary_entries romaji_words(clf::environment& japanese, const clf::multidictionary_entries& readings)
{
    // The cast stands outside the try, so another kind of environment throws to the caller instead
    // of yielding an empty map.
    auto& environment = dynamic_cast<clf::japanese_environment&>(japanese);
    clf::multidictionary_entries words;
    for (const auto& [word, spellings] : readings) {
        try {
            std::string romaji;
            std::vector<std::string> phonemes;
            for (auto syllable : environment.kana_to_romaji(strutil::join(spellings.front(), '\0'))) {
                romaji += syllable;
                const auto sounds = environment.pronounce(syllable);
                phonemes.insert(phonemes.end(), sounds.begin(), sounds.end());
            }
            // Words that share a romaji spelling share one entry, and the last one visited
            // replaces the others.
            words[romaji] = {phonemes};
        } catch (const std::exception&) {
            // Kana the tables do not list, or syllables beyond the dictionary: not training material.
        }
    }
    return words;
}

std::pair<clf::multidictionary_entries, std::vector<std::string>> hold_out(const clf::multidictionary_entries& entries,
                                                                           std::size_t every)
{
    std::pair<clf::multidictionary_entries, std::vector<std::string>> split;
    const auto keys = sorted_keys(entries);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // With every = 20 the indices 19, 39, 59 and so on are held out; 0 holds out nothing.
        // Held-out words are returned as keys only, so their readings must be looked up in the
        // original entries.
        if (every > 0 && i % every == every - 1)
            split.second.push_back(keys[i]);
        else
            split.first[keys[i]] = entries.at(keys[i]);
    }
    return split;
}

} // namespace clf_tools
