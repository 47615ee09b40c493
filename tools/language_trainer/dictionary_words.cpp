#include "tools/language_trainer/dictionary_words.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include <utf8.h>

#include "engine/language/codepoint_class.h"
#include "engine/language/strutil.h"

namespace clf_tools {

namespace {

const std::string iteration_mark = "\u3005";
constexpr int single_character_boost = 64;
// Even a lone kanji the dictionary finds rare (野 の) is common in lyrics.
constexpr int single_character_least = 256;

bool has_kanji(const std::string& word)
{
    for (auto it = word.begin(); it != word.end();)
        if ((clf::codepoint_class(utf8::next(it, word.end())) & clf::cp_ideograph) != 0)
            return true;
    return false;
}

// What follows a word of each kind in a phrase, picked at random (a follower listed twice comes
// twice as often). Particles after nouns are words of their own, and a noun is seldom followed
// by nothing, so that the tokenizer does not learn to cut compounds; endings of verbs and
// adjectives stay with their word, whose kanji they help to read (来た き, 来年 らい). An empty
// string is the word alone.
struct phrase_rule {
    bool separate;
    std::vector<std::string> followers;
};

const std::map<std::string, phrase_rule>& phrase_rules()
{
    static const std::map<std::string, phrase_rule> table = {
        {"noun", {true, {"", "の", "は", "が", "を", "に", "も", "と", "や", "へ", "で", "か", "よ", "ね", "から", "まで", "より", "の", "は", "が", "を", "に", "も"}}},
        {"suffix", {true, {"", "の", "は", "が", "を", "に", "も"}}},
        {"verb:cont", {false, {"", "て", "た", "ます", "ながら", "たい", "つつ"}}},
        {"verb:conta", {false, {"て", "た", "たり", "ては", "ても"}}},
        {"verb:irr", {false, {"ない", "ず", "ぬ", "れる", "せる", "ん"}}},
        {"verb:hyp", {false, {"ば"}}},
        {"verb:vol", {false, {"う"}}},
        {"adj:conte", {false, {"て", "", "なる"}}},
        {"adj:conta", {false, {"た"}}},
        {"adj:hyp", {false, {"ば"}}},
        {"verb:base", {true, {"", "", "よ", "と", "の", "な", "ね", "まで"}}},
        {"adj:base", {true, {"", "よ", "ね", "の"}}},
    };
    return table;
}

// After a verb ending in ん (飛ん, 読ん) the endings are voiced: で, だ.
std::string voiced(const std::string& ending)
{
    if (ending == "て" || ending == "ては" || ending == "ても")
        return "で" + ending.substr(3);
    if (ending == "た" || ending == "たり")
        return "だ" + ending.substr(3);
    return ending;
}

std::string follower_of(const dictionary_word& word, const std::vector<std::string>& followers, std::mt19937& random)
{
    std::uniform_int_distribution<std::size_t> pick(0, followers.size() - 1);
    std::string ending = followers[pick(random)];
    return word.kind == "verb:conta" && word.word.ends_with("ん") ? voiced(ending) : ending;
}

} // namespace

std::vector<dictionary_word> read_dictionary_words(const std::vector<std::string>& lines)
{
    std::vector<dictionary_word> words;
    for (const auto& line : lines) {
        const auto fields = strutil::split(line, ' ');
        if (fields.size() != 4 || fields[0].empty() || fields[1].empty())
            continue;
        words.push_back({fields[0], fields[1], static_cast<int>(strutil::parse_int32(fields[2])), fields[3]});
    }
    return words;
}

int reading_weight(int cost)
{
    // A cost is about a scaled negative log frequency: 800 less is a little over twice as common.
    return static_cast<int>(std::clamp(std::lround(std::exp((8500.0 - cost) / 800.0)), 1L, 16L));
}

clf::multidictionary_entries weighted_kanji_readings(const std::vector<dictionary_word>& words,
                                                     const clf::multidictionary_entries& extra,
                                                     const std::set<std::string>& held_out)
{
    // Each word's readings with the largest weight any of its rows gives them. A kanji standing
    // alone is mostly read natively (春 はる), though it ends many compounds read otherwise
    // (青春 せいしゅん): alone it is among the commonest words of any text, so its readings as a
    // word of its own (not as a prefix or suffix) count many times, its commonest one at least
    // single_character_least times.
    std::map<std::string, std::map<std::string, int>> weights;
    for (const auto& word : words) {
        if (!has_kanji(word.word) || held_out.count(word.word) != 0)
            continue;
        const bool alone = strutil::split_utf8(word.word, true).size() == 1 && word.kind != "suffix" && word.kind != "prefix";
        const int weight = reading_weight(word.cost) * (alone ? single_character_boost : 1);
        auto [it, inserted] = weights[word.word].try_emplace(word.reading, weight);
        if (!inserted)
            it->second = std::max(it->second, weight);
    }
    clf::multidictionary_entries pairs;
    for (const auto& [word, readings] : weights) {
        std::vector<std::pair<int, std::string>> ordered;
        for (const auto& [reading, weight] : readings)
            ordered.emplace_back(-weight, reading);
        std::sort(ordered.begin(), ordered.end());
        if (-ordered.front().first >= single_character_boost)
            ordered.front().first = std::min(ordered.front().first, -single_character_least);
        auto& entry = pairs[word];
        for (const auto& [weight, reading] : ordered)
            entry.insert(entry.end(), static_cast<std::size_t>(-weight), strutil::split_utf8(reading, true));
    }
    // Verb and adjective forms with the endings they take in a phrase, as the tokenizer leaves
    // them: 来た reads its kanji き only when the model has seen it before た.
    std::mt19937 random(2024);
    for (const auto& word : words) {
        const auto rule = phrase_rules().find(word.kind);
        if (rule == phrase_rules().end() || rule->second.separate || !has_kanji(word.word))
            continue;
        const std::string ending = follower_of(word, rule->second.followers, random);
        if (ending.empty() || held_out.count(word.word + ending) != 0)
            continue;
        pairs[word.word + ending].push_back(strutil::split_utf8(word.reading + ending, true));
    }
    for (const auto& [word, readings] : extra)
        if (!readings.empty() && held_out.count(word) == 0 && has_kanji(word))
            pairs.try_emplace(word, std::vector<std::vector<std::string>>{readings.front()});

    for (const auto& word : words) {
        const auto characters = strutil::split_utf8(word.word, true);
        const std::string repeated = word.word + iteration_mark;
        if (word.kind != "noun" || characters.size() != 1 || !has_kanji(word.word) || held_out.count(repeated) != 0)
            continue;
        const auto found = pairs.find(word.word);
        if (found == pairs.end() || found->second.empty() || found->second.front() != strutil::split_utf8(word.reading, true))
            continue; // only the word's most common reading repeats
        auto reading = found->second.front();
        reading.insert(reading.end(), found->second.front().begin(), found->second.front().end());
        pairs.try_emplace(repeated, static_cast<std::size_t>(reading_weight(word.cost)), reading);
    }
    return pairs;
}

std::vector<std::string> phrase_stream(const std::vector<dictionary_word>& words, std::mt19937& random)
{
    // Common words come more often, as they would in text.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < words.size(); ++i)
        order.insert(order.end(), static_cast<std::size_t>(reading_weight(words[i].cost)), i);
    std::shuffle(order.begin(), order.end(), random);
    std::vector<std::string> stream;
    for (const std::size_t i : order) {
        const auto& word = words[i];
        const auto rule = phrase_rules().find(word.kind);
        if (rule == phrase_rules().end()) {
            stream.push_back(word.word);
            continue;
        }
        const std::string ending = follower_of(word, rule->second.followers, random);
        if (rule->second.separate) {
            stream.push_back(word.word);
            if (!ending.empty())
                stream.push_back(ending);
        } else {
            stream.push_back(word.word + ending);
        }
    }
    return stream;
}

clf::multidictionary_entries edict_held_out(const std::vector<std::string>& lines)
{
    std::map<std::string, std::string> first;
    for (const auto& line : lines) {
        const auto fields = strutil::split(line, ' ');
        if (fields.size() == 2)
            first.try_emplace(fields[0], fields[1]);
    }
    clf::multidictionary_entries held_out;
    std::size_t index = 0;
    for (const auto& [word, reading] : first)
        if (index++ % 20 == 19)
            held_out[word] = {strutil::split_utf8(reading, true)};
    return held_out;
}

} // namespace clf_tools
