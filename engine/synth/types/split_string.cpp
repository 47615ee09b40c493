/*
 * Cuts text into tokens by jumping between the start of a token and the next separator, and
 * applies the same split to each line for tables.
 */
#include "engine/synth/types/split_string.h"

#include "engine/language/strutil.h"

namespace qlx {

std::vector<std::string> split_string(const std::string& text, char separator)
{
    std::vector<std::string> tokens;
    if (text.empty())
        return tokens;
    size_t position = text.find_first_not_of(separator);
    if (position == std::string::npos)
        return {std::string()};
    while (position != std::string::npos) {
        const size_t end = text.find(separator, position);
        // The last token runs to the end of the text, so no empty token follows it.
        if (end == std::string::npos) {
            tokens.push_back(text.substr(position));
            break;
        }
        tokens.push_back(text.substr(position, end - position));
        position = text.find_first_not_of(separator, end);
        // Only separators were left: with ',' the text "a,,b," gives "a", "b" and an empty token.
        if (position == std::string::npos)
            tokens.emplace_back();
    }
    return tokens;
}

std::vector<std::vector<std::string>> split_string_table(const std::string& text, char separator,
                                                         bool drop_trailing_empty)
{
    std::vector<std::vector<std::string>> rows;
    for (const auto& line : strutil::split_lines(text, drop_trailing_empty))
        rows.push_back(split_string(line, separator));
    return rows;
}

} // namespace qlx
