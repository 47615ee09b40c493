/*
 * Estimates how many steps a backtracking match of a Lua pattern could take, without running it.
 * The pattern is first split into items; then the number of start positions is multiplied by the
 * choices each item leaves open, taken from the longest run of subject bytes it accepts. For the
 * subject "aaab" and the pattern "a*b" that is 5 starts times 4 choices, 20.
 */
#include "scripting/engines/LuaPatternCost.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace
{
bool inClass (unsigned char c, unsigned char cls)
{
    bool result = false;
    switch (std::tolower (cls))
    {
        case 'a': result = std::isalpha (c); break;
        case 'c': result = std::iscntrl (c); break;
        case 'd': result = std::isdigit (c); break;
        case 'g': result = std::isgraph (c); break;
        case 'l': result = std::islower (c); break;
        case 'p': result = std::ispunct (c); break;
        case 's': result = std::isspace (c); break;
        case 'u': result = std::isupper (c); break;
        case 'w': result = std::isalnum (c); break;
        case 'x': result = std::isxdigit (c); break;
        // Another byte after '%' stands for itself, so "%." accepts only a dot; this returns
        // before the negation that capital class letters get.
        default: return cls == c;
    }
    return std::isupper (cls) ? ! result : result;
}

// A set "[...]" from its '[' to its closing ']'.
bool inSet (unsigned char c, std::string_view set)
{
    size_t i = 1;
    bool wanted = true;
    if (set[i] == '^')
        wanted = false, ++i;
    for (const auto close = set.size() - 1; i < close; ++i)
    {
        if (set[i] == '%' && i + 1 < close)
        {
            if (inClass (c, (unsigned char) set[++i]))
                return wanted;
        }
        else if (i + 2 < close && set[i + 1] == '-')
        {
            // A '-' just before the closing bracket makes no range: "[a-]" holds 'a' and '-'.
            if ((unsigned char) set[i] <= c && c <= (unsigned char) set[i + 2])
                return wanted;
            i += 2;
        }
        else if ((unsigned char) set[i] == c)
            return wanted;
    }
    return ! wanted;
}

bool matches (unsigned char c, std::string_view item)
{
    if (item == ".")
        return true;
    if (item[0] == '%')
        return inClass (c, (unsigned char) item[1]);
    if (item[0] == '[')
        return inSet (c, item);
    return (unsigned char) item[0] == c;
}

// The end of the single-character class at `start`, or npos when it is malformed.
size_t classEnd (std::string_view pattern, size_t start)
{
    auto p = start;
    const auto c = pattern[p++];
    if (c == '%')
        return p < pattern.size() ? p + 1 : std::string_view::npos;
    if (c != '[')
        return p;
    if (p < pattern.size() && pattern[p] == '^')
        ++p;
    // The first byte is taken before a ']' is looked for, so "[]]" is a set holding a bracket, and
    // "%]" does not close a set. When the pattern runs out, the loop goes round once more to
    // return npos.
    do
    {
        if (p >= pattern.size())
            return std::string_view::npos;
        if (pattern[p++] == '%' && p < pattern.size())
            ++p;
    } while (p >= pattern.size() || pattern[p] != ']');
    return p + 1;
}

// For "a" in "aabaaa" this is 3. The item must not be empty, since matches() reads its first byte.
size_t longestRun (std::string_view subject, std::string_view item)
{
    size_t longest = 0, run = 0;
    for (const auto c : subject)
    {
        run = matches ((unsigned char) c, item) ? run + 1 : 0;
        longest = std::max (longest, run);
    }
    return longest;
}

struct Item
{
    std::string_view cls; // empty for an item that never branches
    char repeat = 0;
    double ownCost = 1;
};
} // namespace

double LuaPatternCost::worstCaseSteps (std::string_view subject, std::string_view pattern, bool anchorable)
{
    // Counted in double, as the product of many items can outgrow an integer and would wrap.
    const auto length = (double) subject.size();
    size_t p = 0;
    double steps = length + 1;
    // An anchored match has a single start. When `anchorable` is false, '^' is read below as an
    // ordinary byte.
    if (anchorable && ! pattern.empty() && pattern[0] == '^')
        steps = 1, p = 1;

    std::vector<Item> items;
    while (p < pattern.size())
    {
        const auto c = pattern[p];
        if (c == '(' || c == ')')
        {
            ++p;
            continue;
        }
        if (c == '$' && p + 1 == pattern.size())
        {
            // The empty item adds no cost itself, but keeps a repeat before it from being the
            // last: in "a*$" the repeat may have to give bytes back.
            items.push_back ({});
            ++p;
            continue;
        }
        if (c == '%' && p + 1 < pattern.size() && (pattern[p + 1] == 'b' || std::isdigit ((unsigned char) pattern[p + 1])))
        {
            p += pattern[p + 1] == 'b' ? 4 : 2;
            items.push_back ({ {}, 0, length + 1 }); // scans up to the whole subject each time
            continue;
        }
        if (c == '%' && p + 1 < pattern.size() && pattern[p + 1] == 'f')
        {
            p += 2;
            if (p >= pattern.size() || pattern[p] != '[')
                return 0;
            p = classEnd (pattern, p);
            if (p == std::string_view::npos)
                return 0;
            items.push_back ({});
            continue;
        }
        const auto end = classEnd (pattern, p);
        // Every factor is at least 1, so 0 comes only from a malformed pattern.
        if (end == std::string_view::npos)
            return 0;
        Item item { pattern.substr (p, end - p) };
        p = end;
        if (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '+' || pattern[p] == '-' || pattern[p] == '?'))
            item.repeat = pattern[p++];
        items.push_back (item);
    }

    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto& item = items[i];
        steps *= item.ownCost;
        if (item.repeat == '?')
            steps *= 2;
        else if (item.repeat != 0 && i + 1 < items.size()) // the last one takes its first choice
            steps *= (double) longestRun (subject, item.cls) + 1;
    }
    return steps;
}
