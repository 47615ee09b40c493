#pragma once
// The layout shared by every frame of a frame table: its field descriptions, their byte form
// as stored in a frame table head, and the content of such a head. Plain values.

#include "engine/container/frame.h"
#include "engine/container/memstream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nofs {

class frame_specs {
public:
    // Field type: the high four bits give the kind, the low bits are flags.
    static constexpr uint8_t TYPE_BYTE = 0x00;
    static constexpr uint8_t TYPE_ISCALAR = 0x10;
    static constexpr uint8_t TYPE_FSCALAR = 0x20;
    static constexpr uint8_t TYPE_FLOAT = 0x30;
    static constexpr uint8_t TYPE_MASK = 0xF0;
    static constexpr uint8_t FLAG_FIXED = 0x01;    // arrays: the fixed count, not stored per frame
    static constexpr uint8_t FLAG_REQUIRED = 0x02; // present in every frame, no presence byte
    static constexpr uint8_t FLAG_VALUE = 0x04;    // a value is stored with the description

    // Compression flags.
    static constexpr uint8_t COMP_QUANT16 = 0x01;
    static constexpr uint8_t COMP_QUANT8 = 0x02;
    static constexpr uint8_t COMP_QUANT10 = 0x04;
    static constexpr uint8_t COMP_QUANT_MASK = 0x07;
    static constexpr uint8_t COMP_SETRANGE = 0x10; // range fixed here instead of stored per frame
    static constexpr uint8_t COMP_SPRINTZ = 0x20;  // delta coding with bit-packed 8-value blocks

    struct field_spec {
        field_spec() = default;
        field_spec(uint8_t type_, uint8_t compression_, uint32_t fixed_count_ = 0, float low = -1.0f, float high = 1.0f)
            : type(type_), compression(compression_), fixed_count(fixed_count_), range_low(low), range_high(high) {}
        field_spec(const field_spec& other);
        field_spec& operator=(const field_spec& other);
        field_spec(field_spec&&) noexcept = default;
        field_spec& operator=(field_spec&&) noexcept = default;

        uint8_t typebits() const { return type & TYPE_MASK; }

        uint8_t type = 0;
        uint8_t compression = 0;
        uint32_t fixed_count = 0;
        float range_low = -1.0f;
        float range_high = 1.0f;
        std::unique_ptr<frame::field> value;
    };

    std::vector<field_spec> fields;
};

// True when the description follows the rules of its kind (quantization and range together for
// float scalars, a quantization for compressed float arrays, no 10-bit or delta coding elsewhere,
// a stored value of the field's own kind).
bool is_valid_field_spec(const frame_specs::field_spec& field);

// The format's bytes, positioned at their end; null when the format breaks a rule.
std::unique_ptr<memstream> serialize_frame_format(const frame_specs& specs);

// Appends the descriptions read from the stream; false on a short or impossible read (the
// descriptions read before stay appended). Never allocates more than the stream still holds.
bool read_frame_format(stream& source, frame_specs& specs);

// The data of a frame table head: first node table offset, format, text length and text.
// Empty when the format cannot be serialized or the text is too long.
std::string frame_table_content(const frame_specs& specs, const std::string& text, uint64_t first_table_offset);

} // namespace nofs
