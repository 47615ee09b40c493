/*
 * Serves phoneme names and classes from the "english" "arpabet" table, which is loaded once, on
 * first need, and then shared by every query. Loading first registers the language data folder, so
 * callers of the queries need no set-up of their own. Lookups scan the rows, whose first cell is
 * the name and second the class.
 */
#include "tools/synthvoice/singing_language.h"

#include "engine/language/environment.h"
#include "engine/language/language_data.h"

#include <filesystem>
#include <stdexcept>
#include <string>

namespace synthvoice {
namespace {

const std::vector<std::vector<std::string>>& singing_table()
{
    static const std::vector<std::vector<std::string>> rows = [] {
        // Registration comes before the environment is created, which needs the language data to
        // load its table.
        register_singing_language();
        const auto english = clf::environment::create("english", "arpabet");
        english->load_phoneme_table();
        return english->phoneme_table().to_rows();
    }();
    return rows;
}

} // namespace

std::string singing_language_folder()
{
    return QL_LANGUAGE_DATA;
}

void register_singing_language()
{
    // Runs once however often it is called; if the check throws, the flag stays unset and the next
    // call checks again.
    static const bool registered = [] {
        const std::filesystem::path folder = singing_language_folder();
        if (!std::filesystem::is_regular_file(folder / "english-arpabet-phones.txt"))
            throw std::runtime_error("no language data in " + folder.string() + " (scripts/setup writes it)");
        clf::register_language_data(folder.string());
        return true;
    }();
    (void)registered;
}

std::size_t singing_language_phoneme_count()
{
    return singing_table().size();
}

std::vector<std::string> arpabet_phonemes()
{
    std::vector<std::string> names;
    for (const auto& row : singing_table())
        if (row[0] != "sil")
            names.push_back(row[0]);
    return names;
}

std::string singing_phoneme_class(const std::string& name)
{
    for (const auto& row : singing_table())
        if (row[0] == name)
            return row[1];
    // An unknown name gives an empty class, so is_singing_vowel() returns false for it too.
    return {};
}

bool is_singing_vowel(const std::string& name)
{
    const auto kind = singing_phoneme_class(name);
    return kind == "vowel" || kind == "diphthong";
}

vowels_and_consonants singing_vowels_and_consonants()
{
    vowels_and_consonants split;
    // Whatever is not a vowel or diphthong counts as a consonant; "sil" can't land there because
    // arpabet_phonemes() leaves it out.
    for (const auto& name : arpabet_phonemes())
        (is_singing_vowel(name) ? split.vowels : split.consonants).push_back(name);
    return split;
}

} // namespace synthvoice
