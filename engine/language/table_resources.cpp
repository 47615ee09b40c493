/*
 * Builds the parsed forms of language data, each from the layer below it: text into rows, rows
 * into a dictionary with one or several entries per key, and half-precision bytes into floats. A
 * build returns null when the layer below yields no data. The multi-dictionary takes a shorter way
 * when a data file lies at the bottom of its chain: it maps that file and uses the stored form if
 * its stamp matches, and otherwise parses the text itself and stores the result. Dictionaries made
 * from text in memory go through the table layer.
 */
#include "engine/language/table_resources.h"

#include <algorithm>
#include <bit>

#include "engine/language/mapped_file.h"
#include "engine/language/stored_dictionary.h"
#include "engine/language/strutil.h"

namespace clf {

// --- table ---

table_resource::table_resource(std::unique_ptr<resource> source, std::uint32_t flags)
    : data_resource(std::move(source)), m_flags(flags)
{
}

namespace {

// When several separator flags are set, comma wins over space and space over tab.
char table_separator(std::uint32_t flags, bool& found)
{
    found = true;
    if (flags & table_comma)
        return ',';
    if (flags & table_space)
        return ' ';
    if (flags & table_tab)
        return '\t';
    found = false;
    return '\0';
}

text_table parse_table(const std::string& text, std::uint32_t flags)
{
    text_table rows;
    bool has_separator = false;
    const char separator = table_separator(flags, has_separator);
    // Without a separator flag the table stays empty, whatever the text holds.
    if (has_separator)
        rows = strutil::split_table(text, separator, true);
    // Removes empty fields, not rows: with a space separator "a  b" splits into "a", "" and "b"
    // and ends as two fields. A row of separators alone becomes empty, which is why the readers
    // below test for empty rows.
    if (flags & table_skip_empty)
        for (auto& row : rows)
            row.erase(std::remove(row.begin(), row.end(), std::string()), row.end());
    return rows;
}

} // namespace

std::shared_ptr<const text_table> table_resource::build()
{
    // A file resource only checks that its file opens and holds no text, so a string layer is
    // slipped in between. Later builds find that layer in place and skip this step.
    if (dynamic_cast<file_resource*>(m_source.get()) != nullptr)
        m_source = std::make_unique<string_resource>(std::move(m_source));
    const auto text = loaded_source_snapshot<string_resource>();
    if (!text)
        return nullptr;
    return std::make_shared<const text_table>(parse_table(*text, m_flags));
}

// --- dictionary ---

dict_resource::dict_resource(std::unique_ptr<resource> source) : data_resource(std::move(source)) {}

std::shared_ptr<const dictionary_entries> dict_resource::build()
{
    const auto rows = loaded_source_snapshot<table_resource>();
    if (!rows)
        return nullptr;
    auto entries = std::make_shared<dictionary_entries>();
    // A repeated key keeps its last row, and a row with a key alone gets an empty list.
    for (const auto& row : *rows)
        if (!row.empty())
            (*entries)[row.front()] = std::vector<std::string>(row.begin() + 1, row.end());
    return entries;
}

// --- multi-dictionary ---

multidict_resource::multidict_resource(std::unique_ptr<resource> source, std::int32_t mode)
    : data_resource(std::move(source)), m_mode(mode)
{
}

namespace {

// WORD(2) becomes WORD: the first parenthesised group is removed.
std::string without_variant_number(std::string word)
{
    const std::size_t open = word.find('(');
    if (open == std::string::npos)
        return word;
    const std::size_t close = word.find(')', open);
    // A group that is never closed leaves the word as it is.
    if (close == std::string::npos)
        return word;
    word.erase(open, close - open + 1);
    return word;
}

void strip_brackets(std::vector<std::string>& entry)
{
    if (entry.empty())
        return;
    // The brackets may sit on different fields, since a reading is split at its spaces: "[ni3" and
    // "hao3]" become "ni3" and "hao3". With a single field both ends are the same string, so
    // emptiness is tested again after the first cut.
    if (!entry.front().empty() && entry.front().front() == '[')
        entry.front().erase(0, 1);
    if (!entry.back().empty() && entry.back().back() == ']')
        entry.back().pop_back();
}

// Each accepted row adds one entry under its key, so repeated keys collect their entries in row
// order. Comment rows are recognised by their first character, which depends on the mode.
void add_row(multidictionary_entries& entries, std::int32_t mode, const std::vector<std::string>& row)
{
    switch (mode) {
    case multidict_plain:
        if (!row.empty())
            entries[strutil::to_lower(row.front())].emplace_back(row.begin() + 1, row.end());
        return;
    case multidict_cmudict:
        // Variants share one key: "READ" and "READ(2)" both add to "read".
        if (!row.empty() && (row.front().empty() || row.front().front() != ';'))
            entries[strutil::to_lower(without_variant_number(row.front()))].emplace_back(row.begin() + 1, row.end());
        return;
    case multidict_cedict:
        if (row.size() >= 3 && (row.front().empty() || row.front().front() != '#')) {
            std::vector<std::string> entry(row.begin() + 2, row.end());
            strip_brackets(entry);
            // The entry is copied here before it is moved below; the other order would store an
            // emptied one. Equal spellings are stored once, so that a key does not get the same
            // entry twice.
            if (row[1] != row[0])
                entries[row[1]].push_back(entry);
            entries[row[0]].push_back(std::move(entry));
        }
        return;
    case multidict_single:
        if (!row.empty() && (row.front().empty() || row.front().front() != '/')) {
            // A row with one field serves as its own value; the key keeps any brackets, only the
            // value loses them.
            std::vector<std::string> entry{row.size() > 1 ? row[1] : row[0]};
            strip_brackets(entry);
            entries[row[0]].push_back(std::move(entry));
        }
        return;
    }
}

multidictionary dictionary_of_rows(const text_table& rows, std::int32_t mode)
{
    multidictionary_entries entries;
    // Sized up front: rehashing a large dictionary while it grows costs more than the parse. A
    // Chinese row is a key twice, in its traditional and in its simplified spelling.
    entries.reserve(mode == multidict_cedict ? 2 * rows.size() : rows.size());
    for (const auto& row : rows)
        add_row(entries, mode, row);
    return multidictionary(entries);
}

// The text file at the bottom of the chain, when there is one.
const file_resource* text_file_below(const resource& top)
{
    // Starts below the given layer and follows the sources down; text placed in memory ends the
    // walk without a file.
    for (const resource* layer = top.source(); layer != nullptr; layer = layer->source())
        if (const auto* file = dynamic_cast<const file_resource*>(layer))
            return file;
    return nullptr;
}

} // namespace

std::shared_ptr<const multidictionary> multidict_resource::build()
{
    // Refused before anything is read, because add_row would silently skip the rows of an unknown
    // mode and leave an empty dictionary.
    if (m_mode < multidict_plain || m_mode > multidict_single)
        throw cast_error();
    // The table layer is needed even when the stored form is used, since its flags are part of the
    // stamp.
    const auto& table = source_as<table_resource>();
    const auto* file = text_file_below(*this);
    // The text is mapped, not read: while its stored form is current only its hash is taken.
    if (const auto text = file != nullptr ? mapped_file::open(file->path()) : nullptr) {
        // Taken from the same mapped bytes that are parsed below, so the stamp and the stored
        // block describe one text.
        const auto stamp = stamp_of(text->text(), m_mode, table.flags());
        const auto stored = stored_dictionary_path(file->path());
        try {
            if (auto dictionary = read_stored_dictionary(stored, stamp))
                return std::make_shared<const multidictionary>(std::move(*dictionary));
        } catch (const damaged_dictionary&) {
            // Built again from the text and stored over the damaged one.
        }
        auto built = std::make_shared<const multidictionary>(
            dictionary_of_rows(parse_table(std::string(text->text()), table.flags()), m_mode));
        // The result is ignored on purpose: the dictionary in memory is complete whether or not it
        // could be stored.
        write_stored_dictionary(stored, stamp, *built);
        return built;
    }
    // Reached when the chain has no file or the file could not be mapped.
    const auto rows = loaded_source_snapshot<table_resource>();
    if (!rows)
        return nullptr;
    return std::make_shared<const multidictionary>(dictionary_of_rows(*rows, m_mode));
}

// --- half-precision values ---

float half_to_float(std::uint16_t half)
{
    const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1Fu;
    std::uint32_t mantissa = half & 0x3FFu;
    std::uint32_t bits;
    if (exponent == 0x1F) {
        bits = sign | 0x7F800000u | (mantissa << 13); // infinity or NaN
    } else if (exponent != 0) {
        // The exponent bias goes from 15 to 127, hence 112, and the mantissa from 10 bits to 23,
        // hence the shift by 13: 0x3C00 has exponent 15, which becomes 127 and gives 1.0.
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign; // signed zero
    } else {
        // Subnormal: shift the mantissa up until its leading bit is the implicit one.
        std::uint32_t e = 113;
        // Ends because the mantissa is not zero here. The smallest value, 0x0001, takes ten shifts
        // and leaves e at 103, which is 2 to the power -24.
        while ((mantissa & 0x400u) == 0) {
            mantissa <<= 1;
            --e;
        }
        bits = sign | (e << 23) | ((mantissa & 0x3FFu) << 13);
    }
    return std::bit_cast<float>(bits);
}

float_resource::float_resource(std::unique_ptr<resource> source) : data_resource(std::move(source)) {}

std::shared_ptr<const std::vector<float>> float_resource::build()
{
    const auto bytes = loaded_source_snapshot<binary_resource>();
    if (!bytes)
        return nullptr;
    auto values = std::make_shared<std::vector<float>>();
    values->reserve(bytes->size() / 2);
    // Each value is stored low byte first: the bytes 0x00 0x3C form 0x3C00. An odd byte at the end
    // is ignored.
    for (std::size_t i = 0; i + 1 < bytes->size(); i += 2)
        values->push_back(half_to_float(static_cast<std::uint16_t>((*bytes)[i] | ((*bytes)[i + 1] << 8))));
    return values;
}

} // namespace clf
