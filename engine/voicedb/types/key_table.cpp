/*
 * Maps between the stored names of configuration keys and small integer ids, and converts item
 * values to and from typed fields. The constructor scrambles every plain name once, so an incoming
 * item's key is looked up as it stands and outgoing items are built from the same stored text. The
 * free functions read the first value of an item and report failure instead of converting a value
 * that does not fit.
 */
#include "engine/voicedb/types/key_table.h"

#include "engine/voicedb/types/scramble.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace qlx::config {

key_table::key_table(std::initializer_list<key> keys)
{
    // Ids index the two vectors directly, so they should be small and dense; a skipped id leaves
    // an empty name and kind 0. The vectors grow as needed, so keys may be listed in any order.
    for (const auto& k : keys) {
        const auto id = static_cast<size_t>(k.id);
        if (m_stored.size() <= id) {
            m_stored.resize(id + 1);
            m_kinds.resize(id + 1);
        }
        m_stored[id] = scramble_name(k.plain);
        m_kinds[id] = k.kind;
        // emplace keeps the first id if two keys share a name, though the vectors hold both.
        m_ids.emplace(m_stored[id], k.id);
    }
}

int key_table::find(const std::string& stored) const
{
    const auto found = m_ids.find(stored);
    return found != m_ids.end() ? found->second : -1;
}

bool key_table::kind_of(std::int32_t& kind, const std::string& plain) const
{
    // Callers pass a plain name here, whereas find expects the scrambled form. An unknown name
    // leaves kind untouched.
    const int id = find(scramble_name(plain));
    if (id < 0)
        return false;
    kind = m_kinds[static_cast<size_t>(id)];
    return true;
}

item key_table::make(int id) const
{
    item made;
    // Both lookups use at(), so an id beyond the table throws std::out_of_range.
    made.kind = kind(id);
    made.key = stored(id);
    return made;
}

item key_table::strings(int id, std::vector<std::string> values) const
{
    item made = make(id);
    made.strings = std::move(values);
    return made;
}

item key_table::numbers(int id, std::vector<double> values) const
{
    item made = make(id);
    made.numbers = std::move(values);
    return made;
}

item key_table::flags(int id, std::vector<bool> values) const
{
    item made = make(id);
    made.flags = std::move(values);
    return made;
}

bool first_string(const item& value, std::string& out)
{
    // On an empty list the output keeps its old value, so a caller can pass a field holding its
    // default directly.
    if (value.strings.empty())
        return false;
    out = value.strings.front();
    return true;
}

bool first_number(const item& value, double& out)
{
    if (value.numbers.empty())
        return false;
    out = value.numbers.front();
    return true;
}

bool first_flag(const item& value, bool& out)
{
    if (value.flags.empty())
        return false;
    out = value.flags.front();
    return true;
}

bool to_int32(double number, std::int32_t& out)
{
    const double truncated = std::trunc(number);
    // Written as a negated range test because NaN fails every comparison and is refused too.
    // Truncating first lets 2147483647.9 through as 2147483647, while 2147483648.0 is refused.
    if (!(truncated >= std::numeric_limits<std::int32_t>::min() && truncated <= std::numeric_limits<std::int32_t>::max()))
        return false;
    out = static_cast<std::int32_t>(truncated);
    return true;
}

bool first_int32(const item& value, std::int32_t& out)
{
    return !value.numbers.empty() && to_int32(value.numbers.front(), out);
}

float to_float(double number)
{
    // A finite double beyond FLT_MAX, such as 1e39, becomes infinity of the same sign; NaN and
    // infinities go through the plain cast.
    if (std::isfinite(number) && std::fabs(number) > FLT_MAX)
        return number > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(number);
}

std::vector<float> to_floats(const std::vector<double>& numbers)
{
    std::vector<float> out;
    out.reserve(numbers.size());
    for (double n : numbers)
        out.push_back(to_float(n));
    return out;
}

std::vector<double> to_doubles(const std::vector<float>& numbers)
{
    return {numbers.begin(), numbers.end()};
}

} // namespace qlx::config
