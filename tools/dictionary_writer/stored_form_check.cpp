/*
 * Compares a stored dictionary with a fresh parse of its text and returns the first difference as
 * a sentence, or an empty string when there is none. The checks go from coarse to fine, from a
 * readable text and a matching stamp through the lookups and the key count to the raw bytes, so a
 * message also tells that the earlier checks held.
 */
#include "tools/dictionary_writer/stored_form_check.h"

#include <algorithm>

#include "engine/language/mapped_file.h"
#include "engine/language/stored_dictionary.h"
#include "engine/language/table_resources.h"

namespace dictionary_writer {

namespace {

// Gives "[a b] [c]" for two entries and an empty text for none.
std::string describe(const std::vector<std::vector<std::string>>& entries)
{
    std::string text;
    for (const auto& entry : entries) {
        text += text.empty() ? "[" : " [";
        for (std::size_t k = 0; k < entry.size(); ++k)
            text += (k > 0 ? " " : "") + entry[k];
        text += "]";
    }
    return text;
}

} // namespace

std::string stored_form_difference(const std::string& text_path, std::int32_t mode, std::uint32_t table_flags)
{
    const auto text = clf::mapped_file::open(text_path);
    if (!text)
        return "the text cannot be read";
    std::optional<clf::multidictionary> stored;
    // Damage arrives as an exception, while a form that is missing or has another stamp arrives as
    // an empty optional below.
    try {
        stored = clf::read_stored_dictionary(clf::stored_dictionary_path(text_path), clf::stamp_of(text->text(), mode, table_flags));
    } catch (const clf::damaged_dictionary& e) {
        return e.what();
    }
    if (!stored)
        return "no stored form carries the stamp of this text and parse";

    clf::multidict_resource parse(
        std::make_unique<clf::table_resource>(std::make_unique<clf::string_resource>("check", std::string(text->text())), table_flags),
        mode);
    if (!parse.load() || !parse.entries())
        return "the text does not parse";
    const auto& parsed = *parse.entries();
    for (const auto& [key, entries] : parsed.to_entries())
        if (const auto found = stored->entries_of(key); found != entries)
            return "the key \"" + key + "\" looks up " + describe(found) + " instead of " + describe(entries);
    // The loop visits parsed keys only, so surplus stored keys show up just in this count.
    if (stored->size() != parsed.size())
        return "the stored form holds " + std::to_string(stored->size()) + " keys instead of " + std::to_string(parsed.size());
    const auto a = stored->bytes(), b = parsed.bytes();
    // With both ends given, std::equal also fails on blocks of different length.
    if (!std::equal(a.begin(), a.end(), b.begin(), b.end()))
        return "the blocks give the same lookups but differ in their bytes";
    return {};
}

} // namespace dictionary_writer
