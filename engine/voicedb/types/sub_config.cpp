/*
 * Reads and lists the names of one sub-database as a single line block, count first and names
 * after, so that take accepts what to_items lists.
 */
#include "engine/voicedb/types/sub_config.h"

#include "engine/language/strutil.h"
#include "engine/voicedb/types/scramble.h"

#include <cstdint>

namespace qlx::config {
namespace {

const std::string& items_key()
{
    static const std::string key = scramble_name("entries");
    return key;
}

} // namespace

bool sub::kind_of(std::int32_t& kind, std::string key) const
{
    if (scramble_name(std::move(key)) != items_key())
        return false;
    kind = line_block;
    return true;
}

bool sub::take(const item& value)
{
    if (value.key != items_key())
        return false;
    // The old names go before the count is checked, so a refused block leaves the list empty.
    m_items.clear();
    if (value.strings.empty())
        return false;
    // Held in 64 bits, so that a count of 2147483647 plus one does not overflow in the comparison.
    const std::int64_t count = strutil::parse_int32(value.strings.front());
    if (count < 0 || static_cast<std::int64_t>(value.strings.size()) < count + 1)
        return false;
    m_items.assign(value.strings.begin() + 1, value.strings.begin() + 1 + count);
    return true;
}

std::vector<item> sub::to_items() const
{
    item listed;
    listed.kind = line_block;
    listed.key = items_key();
    listed.strings.push_back(std::to_string(m_items.size()));
    listed.strings.insert(listed.strings.end(), m_items.begin(), m_items.end());
    return {listed};
}

} // namespace qlx::config
