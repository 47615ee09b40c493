/*
 * Feeds a record from a file's items and lists a record back into them, leaving the binary or text
 * form to the virtual read and write.
 */
#include "engine/voicedb/types/config_file.h"

namespace qlx {

bool config_file::read_record(config::common_base& record, const void* data, std::int32_t size)
{
    const auto items = read(record, data, size);
    if (items.empty())
        return false;
    for (const auto& value : items) {
        if (!record.take(value))
            return false;
    }
    record.finalize();
    return true;
}

bool config_file::write_record(const config::common_base& record)
{
    auto items = record.to_items();
    // The index becomes the position in the list, whatever to_items set.
    for (size_t i = 0; i < items.size(); ++i)
        items[i].index = static_cast<std::int32_t>(i);
    return write(std::move(items));
}

} // namespace qlx
