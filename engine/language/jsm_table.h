#pragma once
// A probability table of the joint-sequence model: key to symbol to probability, with a floor
// that answers for every pair the table does not hold.

#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace clf {

using jsm_symbol_map = std::unordered_map<std::string, double>;
using jsm_entry_map = std::unordered_map<std::string, jsm_symbol_map>;

struct jsm_table {
    double floor = 0.0;
    jsm_entry_map entries;

    // The stored value, or the floor when the key or the symbol under it is missing.
    double probability(const std::string& key, const std::string& symbol) const;
    // Replaces the entries by a copy of a non-empty map; false (and no change) for an empty one.
    bool assign(const jsm_entry_map& map);
    // Adds the groups of a table's rows: a [key, n] header followed by n [symbol, probability]
    // rows. False at a malformed row or a group that runs past the last row.
    bool parse_rows(std::span<const std::vector<std::string>> rows);
    // Tab-separated text, split into rows and parsed as above.
    bool parse_text(const std::string& text);

    // The stored value, inserted with the floor when missing.
    double& slot(const std::string& key, const std::string& symbol);
    // Keeps the largest values that together exceed `mass`; the smallest kept value becomes the
    // floor. Returns the share of values kept (NaN for an empty table).
    double prune(double mass);
    // The groups as rows; probabilities in scientific notation. The floor is not written.
    std::vector<std::vector<std::string>> to_rows() const;
};

} // namespace clf
