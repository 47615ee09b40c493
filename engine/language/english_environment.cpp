/*
 * Turns English text into words whose syllables carry phonemes and a stress value. convert
 * segments the text, joins the pieces in merge_items, normalises them if asked, and has
 * convert_item look up each word, cut its phonemes with syllabify and move the stress digits into
 * m_tone. adjust_articles comes last because it needs the phonemes of the item after "the".
 */
#include "engine/language/english_environment.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "engine/language/normalization.h"
#include "engine/language/segmentation.h"
#include "engine/language/strutil.h"
#include "engine/language/syllables.h"

namespace clf {

english_environment::english_environment() : environment("english", "") {}

english_environment::english_environment(std::string phoneset) : environment("english", std::move(phoneset)) {}

void english_environment::check_phoneset() const
{
    // The empty set left by the default constructor fails here too, at the first name lookup
    // rather than at construction.
    if (m_phoneset != "arpabet")
        throw invalid_phoneset_error(m_phoneset);
}

std::string english_environment::dictionary_name()
{
    check_phoneset();
    return "cmudict";
}

std::string english_environment::g2p_model_name()
{
    check_phoneset();
    return "english-arpabet-jsm";
}

std::string english_environment::phoneme_table_name()
{
    check_phoneset();
    return "english-arpabet-phonemes";
}

void english_environment::segment(utterance& target)
{
    const auto env = target.m_environment.lock();
    if (!env || env.get() != this)
        return;
    target.m_items = segment_text(env, target.m_text, false);
}

void english_environment::convert(utterance& target, bool normalize, bool /*romanise*/)
{
    const auto env = target.m_environment.lock();
    if (!env || env.get() != this)
        return;
    // Merging precedes normalisation, so that a currency item already holds its amount and an
    // ordinal is already an item_index when normalize_items gets them.
    auto items = merge_items(segment_text(env, target.m_text, false), normalize);
    if (normalize)
        items = normalize_items(env, items);
    for (auto& current : items)
        convert_item(current, false);
    load_phoneme_table();
    adjust_articles(items);
    target.m_items = std::move(items);
}

namespace {

constexpr std::array<const char*, 10> words_before_apostrophe = {
    "it", "i", "you", "he", "she", "who", "they", "those", "these", "that",
};
constexpr std::array<const char*, 6> words_after_apostrophe = {"t", "d", "ll", "s", "ma", "am"};
constexpr std::array<const char*, 4> ordinal_suffixes = {"st", "nd", "rd", "th"};

template <std::size_t size>
bool listed(const std::array<const char*, size>& list, const std::string& word)
{
    return std::find(list.begin(), list.end(), word) != list.end();
}

bool is_punctuation(const item& current, const char* mark)
{
    return current.m_type == item_punctuation && current.m_text == mark;
}

} // namespace

std::vector<item> english_environment::merge_items(std::vector<item> items, bool normalize) const
{
    for (auto& current : items)
        if (current.m_type == item_alphabet_chunk)
            current.m_type = item_word;
    if (normalize)
        std::erase_if(items, [](const item& current) { return current.m_type == item_cjk_chunk; });

    std::vector<item> merged;
    bool skip_next = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (skip_next) {
            skip_next = false;
            continue;
        }
        item& current = items[i];
        // next is the following raw item, while last is the latest merged one. Blanks never enter
        // merged, so last can lie across a blank, but next can be the blank itself.
        item* next = i + 1 < items.size() ? &items[i + 1] : nullptr;
        item* last = merged.empty() ? nullptr : &merged.back();

        if (current.m_type == item_word) {
            // The number 2 followed by "nd" becomes one item_index and the suffix is dropped. This
            // match is case-sensitive, unlike the apostrophe lists.
            if (last != nullptr && last->m_type == item_number && listed(ordinal_suffixes, current.m_text))
                last->m_type = item_index;
            else
                merged.push_back(std::move(current));
        } else if (is_punctuation(current, "quote") && last != nullptr && last->m_type == item_word) {
            const std::string last_word = strutil::to_lower(last->m_text);
            // One listed side is enough to join: "don" and "t" give "don't" through the second
            // list, "he" and "ll" match both. A quote that joins nothing is added to a word ending
            // in s, as in "dogs'", or stays punctuation.
            if (next != nullptr && next->m_type == item_word
                && (listed(words_before_apostrophe, last_word) || listed(words_after_apostrophe, strutil::to_lower(next->m_text)))) {
                last->m_text += "'" + next->m_text;
                skip_next = true;
            } else if (!last_word.empty() && last_word.back() == 's') {
                last->m_text += "'";
            } else {
                merged.push_back(std::move(current));
            }
        } else if (is_punctuation(current, "space")) {
            continue;
        } else if (current.m_type == item_currency) {
            if (next != nullptr && next->m_type == item_number) {
                // The sign takes over the number's value, and the number item is then skipped.
                current.m_value = next->m_value;
                skip_next = true;
            } else {
                current.m_type = item_word;
                current.m_text = current.m_symbol;
            }
            merged.push_back(std::move(current));
        } else {
            merged.push_back(std::move(current));
        }
    }
    return merged;
}

void english_environment::adjust_articles(std::vector<item>& items) const
{
    for (std::size_t i = 0; i + 1 < items.size(); ++i) {
        auto& article = items[i];
        const auto& following = items[i + 1];
        if (article.m_type != item_word || strutil::to_lower(article.m_text) != "the")
            continue;
        if (article.m_records.empty() || article.m_records.front().m_phonemes.empty())
            continue;
        if (following.m_records.empty() || following.m_records.front().m_phonemes.empty())
            continue;
        // Only the last phoneme of the article's first record is replaced: before "apple" it
        // becomes "iy", before "dog" it becomes "ax". If the next item has no records, the article
        // keeps the reading it had.
        const bool before_vowel = m_phoneme_table.is_vowel(following.m_records.front().m_phonemes.front());
        article.m_records.front().m_phonemes.back() = before_vowel ? "iy" : "ax";
    }
}

void english_environment::convert_item(item& target, bool /*romanise*/)
{
    if (target.m_type != item_word)
        return;
    std::string word = target.m_text;
    target.m_records = syllabify(pronounce(word));

    for (auto& record : target.m_records) {
        std::int32_t stress = 0;
        for (auto& phoneme : record.m_phonemes) {
            if (phoneme.empty() || phoneme.back() < '0' || phoneme.back() > '9')
                continue;
            // "ah0" gives stress 0 and becomes "ax"; "ah1" gives stress 1 and becomes "ah". If
            // several phonemes of one record carry digits, the last one counts.
            stress = phoneme.back() - '0';
            phoneme.pop_back();
            if (stress == 0 && phoneme == "ah")
                phoneme = "ax";
        }
        record.m_tone = stress;
    }

    if (!get_bool_option("enable_tw_dw", true) || target.m_records.empty())
        return;
    // Only the word's first syllable is changed: t, w, ih, n becomes tw, ih, n.
    auto& first = target.m_records.front().m_phonemes;
    if (first.size() >= 2 && first[1] == "w" && (first[0] == "t" || first[0] == "d")) {
        first[0] += "w";
        first.erase(first.begin() + 1);
    }
}

// Empty because convert_item has already filled the phonemes and stress of its records.
void english_environment::convert_record(word_record& /*target*/) {}

std::vector<word_record> english_environment::syllabify(const std::vector<std::string>& phonemes)
{
    load_phoneme_table();
    const auto env = self();
    if (phonemes.empty())
        return {};

    // The order of the values matters: within a group the roles may only fall or stay level, from
    // onset 1 through nucleus 0 to coda -1. The grouping below tests for unassigned separately.
    constexpr int unassigned = -10;
    constexpr int nucleus = 0;
    constexpr int onset = 1;
    constexpr int coda = -1;
    const auto& table = m_phoneme_table;
    const std::size_t n = phonemes.size();
    std::vector<int> roles(n, unassigned);
    std::vector<bool> vowel(n);
    for (std::size_t i = 0; i < n; ++i)
        vowel[i] = table.is_vowel(phonemes[i]);

    for (std::size_t i = 0; i < n; ++i)
        if (vowel[i])
            roles[i] = nucleus;
    // Each pass looks at adjacent pairs (previous, next) and assigns only still unassigned roles.
    auto pass = [&](auto assigns) {
        for (std::size_t i = 0; i + 1 < n; ++i)
            assigns(i, i + 1);
    };
    auto assign = [&](std::size_t i, int role) {
        if (roles[i] == unassigned)
            roles[i] = role;
    };
    // The order of the passes sets the priority, since the first role given stays: a lone
    // consonant between two vowels becomes an onset here before the coda pass can claim it. For eh
    // k s t r ah, this pass makes r an onset, the coda pass takes k, and the others make s and t
    // onsets.
    pass([&](std::size_t p, std::size_t q) { if (!vowel[p] && vowel[q]) assign(p, onset); });
    pass([&](std::size_t p, std::size_t q) { if (!vowel[p] && table.class_of(phonemes[q]) == phoneme_semivowel) assign(p, onset); });
    pass([&](std::size_t p, std::size_t q) { if (vowel[p] && !vowel[q]) assign(q, coda); });
    pass([&](std::size_t p, std::size_t q) {
        if (phonemes[p] == "s" && std::string_view("ktplr").find(phonemes[q]) != std::string_view::npos)
            assign(p, onset);
    });
    pass([&](std::size_t p, std::size_t q) { if (!vowel[p] && table.class_of(phonemes[q]) == phoneme_liquid) assign(p, onset); });
    pass([&](std::size_t p, std::size_t q) { if (!vowel[p] && !vowel[q]) assign(p, onset); });

    std::vector<std::vector<std::string>> groups{{phonemes[0]}};
    for (std::size_t i = 1; i < n; ++i) {
        const int previous = roles[i - 1];
        const int current = roles[i];
        // With the roles 0, -1, 1, 1, 1, 0 of eh k s t r ah, the rise from -1 to 1 starts a new
        // group, giving eh k and s t r ah. Two vowels in a row are split as well, although their
        // roles are equal.
        const bool joins = previous != unassigned && current != unassigned && current <= previous
                           && !(current == nucleus && previous == nucleus);
        if (joins)
            groups.back().push_back(phonemes[i]);
        else
            groups.push_back({phonemes[i]});
    }

    // A group without a vowel goes to the syllable before it. In k ae t s the final s has no role,
    // as it follows a consonant and ends the word, so it forms a group of its own that is added to
    // k ae t.
    std::vector<std::vector<std::string>> syllables{groups.front()};
    for (std::size_t g = 1; g < groups.size(); ++g) {
        const bool has_vowel = std::any_of(groups[g].begin(), groups[g].end(),
                                           [&](const std::string& p) { return table.is_vowel(p); });
        if (has_vowel)
            syllables.push_back(groups[g]);
        else
            syllables.back().insert(syllables.back().end(), groups[g].begin(), groups[g].end());
    }
    return group_phonemes(env, syllables);
}

} // namespace clf
