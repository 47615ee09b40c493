/*
 * Converts between items and text, one item to a line: the key name, then its values separated by
 * spaces, with a line block going on over the lines below. Text does not say what kind a value is,
 * so reading asks the record by plain name before it parses the rest of the line. Keys pass
 * through scramble_name in both directions, so the round trip relies on that function undoing
 * itself.
 */
#include "engine/language/strutil.h"
#include "engine/synth/types/split_string.h"
#include "engine/voicedb/types/config_file.h"
#include "engine/voicedb/types/scramble.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace qlx {
namespace {

std::string join_rest(const std::vector<std::string>& tokens)
{
    // There must be a first token to skip; read passes over empty lines before it gets here.
    return strutil::join(std::vector<std::string>(tokens.begin() + 1, tokens.end()), ' ');
}

std::string number_text(double number)
{
    // Whole numbers print without decimals, so 10.0 gives "10" and 0.5 gives "0.500000". The range
    // is tested before the cast because converting an out-of-range double to an integer is
    // undefined.
    if (number == std::trunc(number) && number >= std::numeric_limits<std::int32_t>::min() &&
        number <= std::numeric_limits<std::int32_t>::max())
        return std::to_string(static_cast<std::int32_t>(number));
    // Large enough for any double: the biggest ones print 309 digits, plus sign, point and six
    // decimals.
    char text[512];
    std::snprintf(text, sizeof text, "%f", number);
    return text;
}

} // namespace

std::vector<config::item> config_text::read(const config::common_base& record, const void* data, std::int32_t size)
{
    const std::string text(static_cast<const char*>(data), size > 0 ? static_cast<size_t>(size) : 0);
    const auto lines = split_string_table(text, ' ', true);
    std::vector<config::item> items;
    for (size_t line = 0; line < lines.size(); ++line) {
        const auto& tokens = lines[line];
        if (tokens.empty() || tokens.front().starts_with("#"))
            continue;
        config::item value;
        // Comment and blank lines count too, so indexes may have gaps.
        value.index = static_cast<std::int32_t>(line);
        if (tokens.front().starts_with(".")) {
            value.kind = config::extra;
            value.key = tokens.front();
            value.strings.push_back(join_rest(tokens));
            items.push_back(std::move(value));
            continue;
        }
        value.key = scramble_name(tokens.front());
        // An unknown name is still read, as strings; whether it is an error is left to the
        // record's take.
        if (!record.kind_of(value.kind, tokens.front()))
            value.kind = config::string_list;
        switch (value.kind) {
        case config::string_list: value.strings.assign(tokens.begin() + 1, tokens.end()); break;
        case config::number_list:
            for (size_t i = 1; i < tokens.size(); ++i)
                value.numbers.push_back(strutil::parse_double(tokens[i]));
            break;
        case config::flag_list:
            for (size_t i = 1; i < tokens.size(); ++i)
                value.flags.push_back(tokens[i] == "true");
            break;
        case config::line_block: {
            // Without a count the item keeps no strings, and the record decides what to do with
            // it.
            if (tokens.size() < 2)
                break;
            value.strings.push_back(tokens[1]);
            // The count comes from the text: only the lines that are there are taken, so a
            // damaged count gives an item with too few strings instead of exhausting memory.
            const std::int32_t count = strutil::parse_int32(tokens[1]);
            for (std::int32_t i = 0; i < count && line + 1 < lines.size(); ++i) {
                // Moving the outer index on uses up the block's lines, so they are not read as
                // items of their own. After "2" and the lines "x" and "y", the strings are {"2",
                // "x", "y"} and reading resumes below "y".
                ++line;
                // A blank line keeps its place in the block as an empty string; front() on an
                // empty row would be undefined.
                value.strings.push_back(lines[line].empty() ? std::string() : lines[line].front());
            }
            break;
        }
        case config::extra: value.strings.push_back(join_rest(tokens)); break;
        default: break;
        }
        items.push_back(std::move(value));
    }
    return items;
}

bool config_text::write(std::vector<config::item> items)
{
    std::vector<std::string> lines;
    for (const auto& value : items) {
        std::vector<std::string> tokens {scramble_name(value.key)};
        // Held apart because the block's lines must follow the joined key line.
        std::vector<std::string> block;
        switch (value.kind) {
        case config::string_list: tokens.insert(tokens.end(), value.strings.begin(), value.strings.end()); break;
        case config::number_list:
            for (double number : value.numbers)
                tokens.push_back(number_text(number));
            break;
        case config::flag_list:
            for (bool flag : value.flags)
                tokens.push_back(flag ? "true" : "false");
            break;
        case config::line_block:
            // The first string is the count and belongs on the key line, where read expects it.
            if (!value.strings.empty()) {
                tokens.push_back(value.strings.front());
                block.assign(value.strings.begin() + 1, value.strings.end());
            }
            break;
        default: break;
        }
        lines.push_back(strutil::join(tokens, ' '));
        lines.insert(lines.end(), block.begin(), block.end());
    }
    buffer = strutil::join(lines, '\n');
    return true;
}

} // namespace qlx
