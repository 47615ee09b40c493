#include "tools/synthvoice/singing_language.h"

#include "engine/language/table_resources.h"

#include <array>
#include <string>

namespace synthvoice {
namespace {

struct singing_phoneme {
    const char* name;
    const char* phoneme_class;
};

// The first ten as they always stood, so that phoneme numbers made before stay; then the rest of
// English "arpabet", so that every English lyric has its phonemes in both voices.
constexpr std::array<singing_phoneme, 45> singing_language_table {{
    {"sil", "silence"},
    {"a", "vowel"},
    {"i", "vowel"},
    {"k", "stop"},
    {"s", "fricative"},
    {"n", "nasal"},
    {"y", "semivowel"},
    {"aa", "vowel"},
    {"iy", "vowel"},
    {"t", "stop"},
    {"ae", "vowel"},
    {"ah", "vowel"},
    {"ao", "vowel"},
    {"ax", "vowel"},
    {"eh", "vowel"},
    {"er", "vowel"},
    {"ih", "vowel"},
    {"uh", "vowel"},
    {"uw", "vowel"},
    {"aw", "diphthong"},
    {"ay", "diphthong"},
    {"ey", "diphthong"},
    {"ow", "diphthong"},
    {"oy", "diphthong"},
    {"b", "stop"},
    {"d", "stop"},
    {"g", "stop"},
    {"p", "stop"},
    {"tw", "stop"},
    {"dw", "stop"},
    {"ch", "affricate"},
    {"jh", "affricate"},
    {"dh", "fricative"},
    {"f", "fricative"},
    {"sh", "fricative"},
    {"th", "fricative"},
    {"v", "fricative"},
    {"z", "fricative"},
    {"zh", "fricative"},
    {"hh", "aspirate"},
    {"l", "liquid"},
    {"r", "liquid"},
    {"m", "nasal"},
    {"ng", "nasal"},
    {"w", "semivowel"},
}};

} // namespace

std::size_t singing_language_phoneme_count()
{
    return singing_language_table.size();
}

std::vector<std::string> arpabet_phonemes()
{
    std::vector<std::string> names;
    for (const auto& phoneme : singing_language_table) {
        const std::string name = phoneme.name;
        if (name != "sil" && name != "a" && name != "i")
            names.push_back(name);
    }
    return names;
}

std::string singing_phoneme_class(const std::string& name)
{
    for (const auto& phoneme : singing_language_table)
        if (name == phoneme.name)
            return phoneme.phoneme_class;
    return {};
}

bool is_singing_vowel(const std::string& name)
{
    const auto kind = singing_phoneme_class(name);
    return kind == "vowel" || kind == "diphthong";
}

vowels_and_consonants singing_vowels_and_consonants()
{
    vowels_and_consonants split{{"a", "i"}, {}};
    for (const auto& name : arpabet_phonemes())
        (is_singing_vowel(name) ? split.vowels : split.consonants).push_back(name);
    return split;
}

void register_singing_language()
{
    static const bool registered = [] {
        std::string text;
        for (const auto& phoneme : singing_language_table)
            text += std::string(phoneme.name) + ' ' + phoneme.phoneme_class + '\n';
        clf::resource::add(std::make_unique<clf::table_resource>(
            std::make_unique<clf::string_resource>("english-arpabet-phonemes", text), clf::table_space));
        return true;
    }();
    (void)registered;
}

} // namespace synthvoice
