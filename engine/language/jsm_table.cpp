/*
 * Stores probabilities in nested hash maps, key first and then symbol, and answers a missing pair
 * with the floor. Entries arrive as a copied map, as rows of text or singly through slot(), and
 * to_rows() writes the same group layout that parse_rows() reads. prune() shrinks the table and
 * can move the floor, which changes the answer for every missing pair.
 */
#include "engine/language/jsm_table.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/language/strutil.h"

namespace clf {

double jsm_table::probability(const std::string& key, const std::string& symbol) const
{
    const auto row = entries.find(key);
    if (row == entries.end())
        return floor;
    const auto value = row->second.find(symbol);
    return value == row->second.end() ? floor : value->second;
}

bool jsm_table::assign(const jsm_entry_map& map)
{
    if (map.empty())
        return false;
    entries = map;
    return true;
}

bool jsm_table::parse_rows(std::span<const std::vector<std::string>> rows)
{
    // At each turn i stands on a group's header. Five rows with the headers [a, 2] and [b, 1] take
    // it through 0, 3 and 5. Groups stored before a malformed row stay in entries.
    std::size_t i = 0;
    while (i < rows.size()) {
        if (rows[i].size() != 2)
            return false;
        const std::string& key = rows[i][0];
        const std::int64_t count = strutil::parse_int32(rows[i][1]);
        // A negative count claims every row up to the end and fails.
        if (count < 0 || static_cast<std::uint64_t>(count) > rows.size() - i - 1)
            return false;
        jsm_symbol_map symbols;
        for (std::size_t k = i + 1; k <= i + static_cast<std::size_t>(count); ++k) {
            if (rows[k].size() != 2)
                return false;
            symbols[rows[k][0]] = strutil::parse_double(rows[k][1]);
        }
        entries[key] = std::move(symbols);
        i += static_cast<std::size_t>(count) + 1;
    }
    return true;
}

bool jsm_table::parse_text(const std::string& text)
{
    const auto rows = strutil::split_table(text, '\t', true);
    return parse_rows(rows);
}

double& jsm_table::slot(const std::string& key, const std::string& symbol)
{
    auto& symbols = entries[key];
    // try_emplace leaves a present value alone, so the floor is written only for a new symbol.
    return symbols.try_emplace(symbol, floor).first->second;
}

double jsm_table::prune(double mass)
{
    if (entries.empty())
        return std::numeric_limits<double>::quiet_NaN();
    std::vector<double> values;
    for (const auto& [key, symbols] : entries)
        for (const auto& [symbol, value] : symbols)
            values.push_back(value);
    std::sort(values.begin(), values.end());
    double sum = 0.0;
    // Values of all keys are added together, largest first. For 0.5, 0.3, 0.2 and a mass of 0.7
    // the sum passes the mass at 0.3, which becomes the floor; 0.2 is then erased and 2/3
    // returned. If the sum never exceeds the mass, the previous floor decides what is erased.
    for (auto it = values.rbegin(); it != values.rend(); ++it) {
        sum += *it;
        if (sum > mass) {
            floor = *it;
            break;
        }
    }
    std::size_t kept = 0;
    for (auto row = entries.begin(); row != entries.end();) {
        // The strict comparison keeps values equal to the floor.
        std::erase_if(row->second, [&](const auto& entry) { return entry.second < floor; });
        kept += row->second.size();
        row = row->second.empty() ? entries.erase(row) : std::next(row);
    }
    return static_cast<double>(kept) / static_cast<double>(values.size());
}

std::vector<std::vector<std::string>> jsm_table::to_rows() const
{
    std::vector<std::vector<std::string>> rows;
    for (const auto& [key, symbols] : entries) {
        rows.push_back({key, std::to_string(symbols.size())});
        for (const auto& [symbol, value] : symbols)
            rows.push_back({symbol, strutil::to_string(value)});
    }
    return rows;
}

} // namespace clf
