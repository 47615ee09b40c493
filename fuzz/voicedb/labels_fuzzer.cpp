// Any bytes as a binary or text label file: reading must never crash, and whatever the binary
// reader accepted survives a binary write and read byte for byte (end times may be NaN).

#include "engine/voicedb/types/label_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    qlx::label_list list;
    qlx::label_binary reader;
    if (reader.read(list, data, static_cast<int>(size))) {
        qlx::label_binary writer;
        writer.write(list);
        qlx::label_list copy;
        qlx::label_binary rewriter;
        if (!reader.read(copy, writer.buffer.data(), static_cast<int>(writer.buffer.size())) || !rewriter.write(copy) ||
            rewriter.buffer != writer.buffer)
            std::abort();
    }
    qlx::label_list text_list;
    qlx::label_text text_reader;
    text_reader.read(text_list, data, static_cast<int>(size));
    qlx::label_text text_writer;
    text_writer.write(text_list);
    return 0;
}
