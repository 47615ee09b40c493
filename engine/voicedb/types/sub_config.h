#pragma once
// The configuration of one sub-database of a standard voice: the names of its items. A value,
// filled by one read on one thread.

#include "engine/voicedb/types/config_item.h"

#include <string>
#include <vector>

namespace qlx::config {

class sub : public common_base {
public:
    bool kind_of(std::int32_t& kind, std::string key) const override;
    // A line block: the count, then that many names.
    bool take(const item& value) override;
    std::vector<item> to_items() const override;
    void finalize() override {}

    std::vector<std::string> m_items;
};

} // namespace qlx::config
