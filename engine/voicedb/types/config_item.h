#pragma once
// One configuration value on its way between a file and a record, and the interface every
// configuration record implements. Records are filled on one thread, then only read.

#include <cstdint>
#include <string>
#include <vector>

namespace qlx::config {

enum item_kind : std::int32_t {
    string_list = 0,
    number_list = 1,
    flag_list = 2,
    line_block = 3, // strings: the decimal count n, then n strings
    extra = 4,      // one string; the key is a free name starting with "."
};

struct item {
    std::int32_t kind = string_list;
    std::string key; // stored (scrambled) form, except for kind extra
    std::vector<std::string> strings;
    std::vector<double> numbers;
    std::vector<bool> flags;
    std::int32_t index = 0;

    bool operator==(const item&) const = default;
};

class common_base {
public:
    virtual ~common_base() = default;
    // The kind of a plain key name; false, kind untouched, when the record does not know it.
    virtual bool kind_of(std::int32_t& kind, std::string key) const = 0;
    // Applies one item; false when the key is unknown or the item lacks what the key needs.
    virtual bool take(const item& value) = 0;
    virtual std::vector<item> to_items() const = 0;
    // Called once after the last item of a file was taken.
    virtual void finalize() = 0;
};

} // namespace qlx::config
