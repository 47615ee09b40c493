// Any bytes as one stored frame of a vocoder table: the first byte turns chosen fields into
// byte arrays (fields of the wrong kind), the rest is decoded with the table's format and then
// as a signal-model frame, which must never crash or read outside a field.

#include "engine/container/frame_codec.h"
#include "engine/signal/frame.h"
#include "engine/voicedb/types/sgm_fields.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    sgm_member_table* config = sgm_create_member_table(12);
    sgm_member_table_attach_as(config, SGM_CFG_ENVELOPE_SIZE, sgm_create_int(16), sgm_int_kind);
    sgm_member_table_attach_as(config, SGM_CFG_CHANNEL_COUNT, sgm_create_int(4), sgm_int_kind);
    nofs::frame_specs specs;
    specs.fields = qlx::sgm_frame_specs(*config);
    sgm_delete_member_table(config);
    for (int i = 0; i < 8; ++i) {
        if (data[0] & (1u << i))
            specs.fields[static_cast<size_t>(i)] = nofs::frame_specs::field_spec(nofs::frame_specs::TYPE_BYTE, 0);
    }
    const auto decoded = nofs::decode_frame_bytes(specs, data + 1, size - 1);
    if (decoded) {
        sgm_member_table* frame = qlx::decode_sgm_frame(*decoded);
        if (frame != nullptr) {
            const auto encoded = qlx::encode_sgm_frame(*frame);
            sgm_member_table* again = qlx::decode_sgm_frame(encoded);
            sgm_delete_member_table(again);
        }
        sgm_delete_member_table(frame);
    }
    return 0;
}
