// Frames to bytes: presence bytes, narrowed integers, quantized and delta-coded floats.

#include "engine/container/frame_codec.h"

#include "engine/container/byte_io.h"
#include "engine/container/delta_coding.h"
#include "engine/container/rounding.h"

#include <algorithm>
#include <limits>

namespace nofs {

using spec = frame_specs;

namespace {

// Position of value within low..high as 0..1; a NaN counts as the top.
float unit_position(float value, float low, float high)
{
    float u = (value - low) / (high - low);
    // A NaN fails this comparison and becomes 1. It also arises as 0/0 when low equals high, as in
    // a constant array that carries its own range; decoding multiplies by high - low, so such a
    // value still comes back as low.
    u = u < 1.0f ? u : 1.0f;
    return u < 0.0f ? 0.0f : u;
}

// Here step is the largest code, 255 or 65535. With the range 0..1 and 255, a value of 0.25 gives
// 63.75 and is stored as 64. Values outside the range take the nearest end, so the cast cannot
// overflow.
template <typename Code>
Code clamped_code(float value, float low, float high, float step)
{
    return static_cast<Code>(round_half_away(unit_position(value, low, high) * step));
}

// The clamp runs in 32 bits before narrowing, so nothing wraps: 40000 becomes 32767 as int16_t,
// and -200 becomes -128 as int8_t.
template <typename T>
T saturate(int32_t value)
{
    return static_cast<T>(std::clamp<int32_t>(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// A fixed field writes no count, because the decoder takes it from the format; a different size
// therefore has to fail here.
bool encode_count(const spec::field_spec& field, uint64_t n, std::string& target)
{
    if ((field.type & spec::FLAG_FIXED) != 0)
        return n == field.fixed_count;
    if (n > UINT32_MAX)
        return false;
    append_le(target, static_cast<uint32_t>(n));
    return true;
}

// Packs four 10-bit codes into five bytes, high bits first. A short last group is filled up with
// zero codes, so five values take ten bytes, which is the size the decoder works out from the
// count.
bool encode_quant10(const value_array<float>& x, float low, float high, std::string& target)
{
    for (size_t group = 0; group < x.size(); group += 4) {
        unsigned c[4] = {};
        for (size_t i = 0; i < 4 && group + i < x.size(); ++i) {
            // A range of zero width would divide by zero; code 0 decodes to low.
            const float code = high == low ? 0.0f : round_half_away((x[group + i] - low) / (high - low) * 1023.0f);
            // Written as a negation so that a NaN is refused too. The test follows the rounding,
            // so with the range 0..1 a value of 1.0004 still passes as 1023, while 1.001 fails.
            if (!(code >= 0.0f && code <= 1023.0f))
                return false;
            c[i] = static_cast<unsigned>(code);
        }
        // The casts drop the bits that an earlier byte already holds. Codes 1023, 0, 0, 1 become
        // FF C0 00 00 01.
        const unsigned char bytes[5] = {
            static_cast<unsigned char>(c[0] >> 2),
            static_cast<unsigned char>(c[0] << 6 | c[1] >> 4),
            static_cast<unsigned char>(c[1] << 4 | c[2] >> 6),
            static_cast<unsigned char>(c[2] << 2 | c[3] >> 8),
            static_cast<unsigned char>(c[3]),
        };
        target.append(reinterpret_cast<const char*>(bytes), 5);
    }
    return true;
}

// Writes the count, then the range if the format has none, then the values. decode_float_array
// reads in this order, so both must change together.
bool encode_float_array(const spec::field_spec& field, const frame::float_field& array, std::string& target)
{
    const value_array<float>& x = array.values;
    if (!encode_count(field, x.size(), target))
        return false;
    const uint8_t c = field.compression;
    if ((c & spec::COMP_QUANT_MASK) == 0) {
        for (float v : x)
            append_le(target, v);
        return true;
    }
    float low = field.range_low;
    float high = field.range_high;
    if ((c & spec::COMP_SETRANGE) == 0) {
        // An empty array has no extremes, yet both floats are written, since the decoder reads
        // them whatever the count.
        low = x.empty() ? 0.0f : array.min_value();
        high = x.empty() ? 0.0f : array.max_value();
        append_le(target, low);
        append_le(target, high);
    }
    // Tested before the plain quantizations because a valid delta-coded field also has one of
    // their flags set, and the code width is derived from the same compression byte.
    if (c & spec::COMP_SPRINTZ)
        return delta_encode(x.data(), x.size(), low, high, delta_code_bits(c), target);
    if (c & spec::COMP_QUANT10)
        return encode_quant10(x, low, high, target);
    for (float v : x) {
        if (c & spec::COMP_QUANT16)
            append_le(target, clamped_code<uint16_t>(v, low, high, 65535.0f));
        else
            append_le(target, clamped_code<uint8_t>(v, low, high, 255.0f));
    }
    return true;
}

// The casts check that the frame's object has the class its format asks for; a mismatch fails
// instead of being read as another type.
bool encode_field(const spec::field_spec& field, const frame::field& value, std::string& target)
{
    const uint8_t c = field.compression;
    switch (field.typebits()) {
    case spec::TYPE_BYTE: {
        const auto* bytes = dynamic_cast<const frame::byte_field*>(&value);
        if (bytes == nullptr || !encode_count(field, bytes->values.size(), target))
            return false;
        target.append(bytes->values.begin(), bytes->values.end());
        return true;
    }
    case spec::TYPE_ISCALAR: {
        const auto* integer = dynamic_cast<const frame::iscalar_field*>(&value);
        if (integer == nullptr)
            return false;
        // If both flags are set the 16-bit form wins, as it does in decode_field.
        if (c & spec::COMP_QUANT16)
            append_le(target, saturate<int16_t>(integer->value));
        else if (c & spec::COMP_QUANT8)
            append_le(target, saturate<int8_t>(integer->value));
        else
            append_le(target, integer->value);
        return true;
    }
    case spec::TYPE_FSCALAR: {
        const auto* real = dynamic_cast<const frame::fscalar_field*>(&value);
        if (real == nullptr)
            return false;
        // COMP_SETRANGE alone can decide here because is_valid_field_spec lets a float scalar have
        // a range exactly when it is quantized. The range stays in the format and takes no bytes
        // in the frame.
        if ((c & spec::COMP_SETRANGE) == 0)
            append_le(target, real->value);
        else if (c & spec::COMP_QUANT16)
            append_le(target, clamped_code<uint16_t>(real->value, field.range_low, field.range_high, 65535.0f));
        else
            append_le(target, clamped_code<uint8_t>(real->value, field.range_low, field.range_high, 255.0f));
        return true;
    }
    case spec::TYPE_FLOAT: {
        const auto* floats = dynamic_cast<const frame::float_field*>(&value);
        return floats != nullptr && encode_float_array(field, *floats, target);
    }
    default:
        return true; // other kinds carry no data
    }
}

} // namespace

// Goes through format and frame in step, with entry i of one describing entry i of the other; an
// absent field still needs its empty entry.
bool encode_frame_bytes(const frame_specs& specs, const frame& value, std::string& target)
{
    if (value.fields.size() != specs.fields.size())
        return false;
    for (size_t i = 0; i < specs.fields.size(); ++i) {
        const auto& field = specs.fields[i];
        const frame::field* present = value.fields[i].get();
        // Checked before any byte of the field is written, since the encoders rely on there being
        // one quantization at most for floats.
        if (!is_valid_field_spec(field))
            return false;
        if ((field.type & spec::FLAG_REQUIRED) != 0) {
            if (present == nullptr)
                return false;
        } else {
            // Only optional fields have this byte, and an absent one consists of nothing else.
            // Required fields start directly with their data.
            target.push_back(present != nullptr ? 1 : 0);
            if (present == nullptr)
                continue;
        }
        if (!encode_field(field, *present, target))
            return false;
    }
    return true;
}

std::unique_ptr<memstream> encode_frame(const frame_specs& specs, const frame& value)
{
    std::string bytes;
    if (!encode_frame_bytes(specs, value, bytes))
        return nullptr;
    auto encoded = std::make_unique<memstream>(1024);
    // A frame that encodes to no bytes, such as one of a format without fields, skips the write
    // and gives an empty stream rather than null.
    if (!bytes.empty() && encoded->write(bytes.data(), bytes.size()) != bytes.size())
        return nullptr;
    return encoded;
}

} // namespace nofs
