#pragma once
// The keys of one configuration record: plain names are scrambled into their stored form once,
// on first use, and the table is read without a lock afterwards.

#include "engine/voicedb/types/config_item.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

namespace qlx::config {

class key_table {
public:
    struct key {
        int id;
        const char* plain;
        std::int32_t kind;
    };

    key_table(std::initializer_list<key> keys);

    // The id of a stored key, -1 when the record has no such key.
    int find(const std::string& stored) const;
    const std::string& stored(int id) const { return m_stored.at(static_cast<size_t>(id)); }
    std::int32_t kind(int id) const { return m_kinds.at(static_cast<size_t>(id)); }
    bool kind_of(std::int32_t& kind, const std::string& plain) const;

    // An item of the key's kind and index 0, values still empty.
    item make(int id) const;
    item strings(int id, std::vector<std::string> values) const;
    item numbers(int id, std::vector<double> values) const;
    item flags(int id, std::vector<bool> values) const;

private:
    std::unordered_map<std::string, int> m_ids;
    std::vector<std::string> m_stored;
    std::vector<std::int32_t> m_kinds;
};

// Safe readings of item values: false when the list is empty or the value does not fit.
bool first_string(const item& value, std::string& out);
bool first_number(const item& value, double& out);
bool first_flag(const item& value, bool& out);
// Truncates toward zero; false for NaN and values outside the 32-bit range.
bool to_int32(double number, std::int32_t& out);
bool first_int32(const item& value, std::int32_t& out);
// Rounds to single precision; values beyond its range become infinite instead of undefined.
float to_float(double number);
std::vector<float> to_floats(const std::vector<double>& numbers);
std::vector<double> to_doubles(const std::vector<float>& numbers);

} // namespace qlx::config
