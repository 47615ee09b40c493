/*
 * Looks a punctuation character up in a constant table and gives its class name. Western and East
 * Asian forms share a class, so "," and U+FF0C are both "comma".
 */
#include "engine/language/punctuation.h"

namespace clf {

const std::unordered_map<std::string, std::string>& punctuation_classes()
{
    // Built once, on the first call; later calls share it without a lock because nothing changes
    // it.
    static const std::unordered_map<std::string, std::string> table = {
        {".", "period"}, {"\u3002", "period"}, {"\u2026", "period"},
        {",", "comma"}, {"\uFF0C", "comma"}, {"\u3001", "comma"},
        {"'", "quote"}, {"\u2018", "quote"}, {"\u2019", "quote"}, {"\u300C", "quote"}, {"\u300D", "quote"},
        {"\"", "quote"}, {"\u201C", "quote"}, {"\u201D", "quote"}, {"\u300E", "quote"}, {"\u300F", "quote"},
        {"\u300A", "quote"}, {"\u300B", "quote"},
        {":", "colon"}, {"\uFF1A", "colon"},
        {";", "semicolon"}, {"\uFF1B", "semicolon"},
        {"!", "exclamation"}, {"\uFF01", "exclamation"},
        {"?", "question"}, {"\uFF1F", "question"},
        {"(", "parenthesis"}, {")", "parenthesis"}, {"\uFF08", "parenthesis"}, {"\uFF09", "parenthesis"},
        {"[", "parenthesis"}, {"]", "parenthesis"}, {"\u3010", "parenthesis"}, {"\u3011", "parenthesis"},
        {"{", "parenthesis"}, {"}", "parenthesis"}, {"|", "parenthesis"},
        {" ", "space"}, {"\u3000", "space"}, {"\t", "space"},
    };
    return table;
}

// The whole string must match a key, so two marks in one string find nothing. The class is
// returned as a copy, so the caller holds no reference into the table.
std::optional<std::string> punctuation_class_of(const std::string& character)
{
    const auto& table = punctuation_classes();
    const auto found = table.find(character);
    if (found == table.end())
        return std::nullopt;
    return found->second;
}

} // namespace clf
