// Any bytes as a binary or text configuration: reading them into each record, listing the
// record and reading the listing back must never crash, and a listing reads back completely.

#include "engine/voicedb/types/config_file.h"
#include "engine/voicedb/types/database_config.h"
#include "engine/voicedb/types/mu_voice_config.h"
#include "engine/voicedb/types/sub_config.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

template <typename Record>
void exercise(const uint8_t* data, size_t size)
{
    Record record;
    qlx::config_binary reader;
    reader.read_record(record, data, static_cast<std::int32_t>(size));
    qlx::config_text text_reader;
    Record from_text;
    text_reader.read_record(from_text, data, static_cast<std::int32_t>(size));

    qlx::config_binary writer;
    writer.write_record(record);
    Record copy;
    qlx::config_binary rereader;
    if (!rereader.read(copy, writer.buffer.data(), static_cast<std::int32_t>(writer.buffer.size())).size() &&
        !record.to_items().empty())
        std::abort(); // a listing must always read back
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    exercise<qlx::config::database>(data, size);
    exercise<qlx::config::mu_voice>(data, size);
    exercise<qlx::config::sub>(data, size);
    return 0;
}
