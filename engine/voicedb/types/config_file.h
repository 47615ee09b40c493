#pragma once
// Configuration files: a list of items in binary form (0xFEFF, or 0xFEFE with zero-terminated
// strings) or in text form, and the feeding of a record from them. One object per read or write,
// used by one thread.

#include "engine/voicedb/types/config_item.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qlx {

class config_file {
public:
    // The items of the data; empty when nothing usable was read. The record only answers kinds.
    virtual std::vector<config::item> read(const config::common_base& record, const void* data, std::int32_t size) = 0;
    // Fills buffer with the items.
    virtual bool write(std::vector<config::item> items) = 0;

    // Takes every item into the record, then finalizes it. False when nothing was read or the
    // record refused an item; the items before it then stay applied.
    bool read_record(config::common_base& record, const void* data, std::int32_t size);
    bool write_record(const config::common_base& record);

    std::string buffer;

protected:
    ~config_file() = default;
};

class config_binary final : public config_file {
public:
    std::vector<config::item> read(const config::common_base& record, const void* data, std::int32_t size) override;
    // Appends to buffer.
    bool write(std::vector<config::item> items) override;
};

class config_text final : public config_file {
public:
    std::vector<config::item> read(const config::common_base& record, const void* data, std::int32_t size) override;
    // Replaces buffer.
    bool write(std::vector<config::item> items) override;
};

} // namespace qlx
