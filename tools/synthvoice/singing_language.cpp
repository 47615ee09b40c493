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

constexpr std::array<singing_phoneme, 10> singing_language_table {{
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
}};

} // namespace

std::size_t singing_language_phoneme_count()
{
    return singing_language_table.size();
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
