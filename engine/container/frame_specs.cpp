/*
 * Converts a frame format to bytes and back, and decides which combinations of field kind,
 * compression and value are valid. Writer and reader go through each field in the same order:
 * type, compression, then fixed count, range and value where the flags announce them. Nothing else
 * marks these optional parts, so a change on one side needs the same change on the other. Validity
 * is tested when a format is written and again when a frame is encoded, while reading only asks
 * that the bytes suffice. The finished format is also embedded, between an offset and a text, in
 * the content of a frame table.
 */
#include "engine/container/frame_specs.h"

#include "engine/container/byte_io.h"

namespace nofs {

using spec = frame_specs;

// The members get their defaults first, then the assignment does all the copying, so the cloning
// of value is written only once.
frame_specs::field_spec::field_spec(const field_spec& other)
{
    *this = other;
}

// Members are copied by hand, so a new one needs a line here or copies will lose it. The value is
// cloned, which leaves each copy with its own object.
frame_specs::field_spec& frame_specs::field_spec::operator=(const field_spec& other)
{
    if (this == &other)
        return *this;
    type = other.type;
    compression = other.compression;
    fixed_count = other.fixed_count;
    range_low = other.range_low;
    range_high = other.range_high;
    value = other.value ? other.value->clone() : nullptr;
    return *this;
}

namespace {

// Unknown kinds match nothing, so a field of such a kind cannot be valid with FLAG_VALUE set.
bool value_matches_kind(const frame::field& value, uint8_t typebits)
{
    switch (typebits) {
    case spec::TYPE_BYTE: return dynamic_cast<const frame::byte_field*>(&value) != nullptr;
    case spec::TYPE_ISCALAR: return dynamic_cast<const frame::iscalar_field*>(&value) != nullptr;
    case spec::TYPE_FSCALAR: return dynamic_cast<const frame::fscalar_field*>(&value) != nullptr;
    case spec::TYPE_FLOAT: return dynamic_cast<const frame::float_field*>(&value) != nullptr;
    default: return false;
    }
}

int quantization_count(uint8_t compression)
{
    return ((compression & spec::COMP_QUANT16) != 0) + ((compression & spec::COMP_QUANT8) != 0)
        + ((compression & spec::COMP_QUANT10) != 0);
}

// Arrays are preceded by a 32-bit count, even when the field has a fixed one, and scalars stand
// alone. Values go out at full width whatever the field's compression, and without a tag:
// read_value learns the kind from the field type.
void write_value(memstream& target, const frame::field& value)
{
    if (const auto* bytes = dynamic_cast<const frame::byte_field*>(&value)) {
        write_le(target, static_cast<uint32_t>(bytes->values.size()));
        target.write(bytes->values.data(), bytes->values.size());
    } else if (const auto* floats = dynamic_cast<const frame::float_field*>(&value)) {
        write_le(target, static_cast<uint32_t>(floats->values.size()));
        for (float v : floats->values)
            write_le(target, v);
    } else if (const auto* integer = dynamic_cast<const frame::iscalar_field*>(&value)) {
        write_le(target, integer->value);
    } else if (const auto* real = dynamic_cast<const frame::fscalar_field*>(&value)) {
        write_le(target, real->value);
    }
}

uint64_t remaining(stream& source)
{
    const uint64_t length = source.length();
    const uint64_t position = source.tell();
    // A position past the end yields 0; the plain subtraction would wrap to a huge number.
    return position < length ? length - position : 0;
}

// The counterpart of write_value; null when the stream ends too early.
std::unique_ptr<frame::field> read_value(stream& source, uint8_t typebits)
{
    switch (typebits) {
    case spec::TYPE_BYTE: {
        uint32_t n = 0;
        // The count is compared with what is left before it sizes the array, so a damaged count
        // cannot cause a huge allocation.
        if (!read_le(source, n) || n > remaining(source))
            return nullptr;
        auto bytes = std::make_unique<frame::byte_field>();
        bytes->init(n);
        if (n > 0 && source.read(bytes->values.data(), n) != n)
            return nullptr;
        return bytes;
    }
    case spec::TYPE_FLOAT: {
        uint32_t n = 0;
        // Multiplied in 64 bits, because a count of 0x40000000 times 4 would wrap to 0 in 32 bits
        // and pass.
        if (!read_le(source, n) || uint64_t { n } * 4 > remaining(source))
            return nullptr;
        auto floats = std::make_unique<frame::float_field>();
        floats->init(n);
        for (float& v : floats->values)
            if (!read_le(source, v))
                return nullptr;
        return floats;
    }
    case spec::TYPE_ISCALAR: {
        int32_t v = 0;
        return read_le(source, v) ? std::make_unique<frame::iscalar_field>(v) : nullptr;
    }
    // Only float scalars arrive here, as the caller lets through no kind beyond the four known
    // ones.
    default: {
        float v = 0.0f;
        return read_le(source, v) ? std::make_unique<frame::fscalar_field>(v) : nullptr;
    }
    }
}

} // namespace

bool is_valid_field_spec(const frame_specs::field_spec& field)
{
    const uint8_t c = field.compression;
    const bool quantized = quantization_count(c) > 0;
    switch (field.typebits()) {
    case spec::TYPE_FSCALAR:
        // A quantized scalar must have its range in the format, since the frame stores none for
        // it, and a range without quantization is refused as well. The 10-bit and delta codings
        // exist for arrays only.
        if (quantized != ((c & spec::COMP_SETRANGE) != 0) || (c & (spec::COMP_QUANT10 | spec::COMP_SPRINTZ)) != 0)
            return false;
        break;
    // Any compression bit calls for exactly one quantization, so COMP_SETRANGE or COMP_SPRINTZ
    // alone is refused.
    case spec::TYPE_FLOAT:
        // Encoder and decoder pick among several quantizations in different orders.
        if (c != 0 && quantization_count(c) != 1)
            return false;
        break;
    default:
        if ((c & (spec::COMP_QUANT10 | spec::COMP_SPRINTZ)) != 0)
            return false;
    }
    // serialize_frame_format dereferences the value on the strength of this test.
    if ((field.type & spec::FLAG_VALUE) != 0)
        return field.value && value_matches_kind(*field.value, field.typebits());
    return true;
}

std::unique_ptr<memstream> serialize_frame_format(const frame_specs& specs)
{
    // The count is stored in 16 bits, so a longer list is refused rather than cut short.
    if (specs.fields.size() > UINT16_MAX)
        return nullptr;
    auto target = std::make_unique<memstream>(1024);
    write_le(*target, static_cast<uint16_t>(specs.fields.size()));
    for (const auto& field : specs.fields) {
        if (!is_valid_field_spec(field))
            return nullptr;
        write_le(*target, field.type);
        write_le(*target, field.compression);
        if ((field.type & spec::FLAG_FIXED) != 0)
            write_le(*target, field.fixed_count);
        if ((field.compression & spec::COMP_SETRANGE) != 0) {
            write_le(*target, field.range_low);
            write_le(*target, field.range_high);
        }
        if ((field.type & spec::FLAG_VALUE) != 0)
            write_value(*target, *field.value);
    }
    return target;
}

// Appends to specs.fields without clearing it, and on failure the fields read so far stay there.
bool read_frame_format(stream& source, frame_specs& specs)
{
    uint16_t count = 0;
    if (!read_le(source, count))
        return false;
    for (uint16_t i = 0; i < count; ++i) {
        frame_specs::field_spec field;
        if (!read_le(source, field.type) || !read_le(source, field.compression))
            return false;
        if ((field.type & spec::FLAG_FIXED) != 0 && !read_le(source, field.fixed_count))
            return false;
        if ((field.compression & spec::COMP_SETRANGE) != 0
            && (!read_le(source, field.range_low) || !read_le(source, field.range_high)))
            return false;
        const uint8_t kind = field.typebits();
        // The size of an unknown kind's value cannot be told, so none is read and field.value
        // stays empty.
        if ((field.type & spec::FLAG_VALUE) != 0 && (kind <= spec::TYPE_FLOAT)) {
            field.value = read_value(source, kind);
            if (!field.value)
                return false;
        }
        specs.fields.push_back(std::move(field));
    }
    return true;
}

// Lays out the 64-bit offset, the format, the text's 32-bit length and the text. An empty result
// means failure and cannot be mistaken for content, which takes at least 8 + 2 + 4 = 14 bytes.
std::string frame_table_content(const frame_specs& specs, const std::string& text, uint64_t first_table_offset)
{
    auto format = serialize_frame_format(specs);
    if (!format || text.size() > UINT32_MAX)
        return {};
    std::string content;
    append_le(content, first_table_offset);
    content += stream_to_string(*format);
    append_le(content, static_cast<uint32_t>(text.size()));
    content += text;
    return content;
}

} // namespace nofs
