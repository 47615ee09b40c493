/*
 * Turns frames into bytes and back, field by field in the order of the specs; nothing in the bytes
 * names a field, so both sides must walk the same specs. An optional field starts with a presence
 * byte, an array of variable length with a 32-bit count, and a quantized array without a set range
 * with its low and high. Encoding appends to a string and stops at the first field that does not
 * fit its spec. Decoding reads through a cursor whose state turns false once bytes run out, and
 * checks sizes before it allocates. Frames decoded together go in groups, so that a field's
 * delta-coded arrays can be put off and decoded at once.
 */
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
    // The order of the comparison matters: a NaN fails it and becomes 1. That also covers a range
    // of no width: 5 in 5..5 gives 0/0, hence the top code, which from_code turns back into 5
    // because high - low is 0.
    u = u < 1.0f ? u : 1.0f;
    return u < 0.0f ? 0.0f : u;
}

template <typename Code>
Code clamped_code(float value, float low, float high, float step)
{
    // The step is the largest code, so the ends of the range are hit exactly: with 255, low gives
    // 0 and high gives 255. Values outside the range are pulled to its ends, not refused.
    return static_cast<Code>(round_half_away(unit_position(value, low, high) * step));
}

float from_code(unsigned code, double step, float low, float high)
{
    // Worked out in double and narrowed once at the end. Code 51 of 255 over 0..10 gives 0.2 * 10
    // + 0 = 2.
    return static_cast<float>(static_cast<double>(code) / step * static_cast<double>(high - low) + static_cast<double>(low));
}

// Clamps instead of wrapping: 300 stored as int8_t becomes 127, where a bare cast would give 44.
template <typename T>
T saturate(int32_t value)
{
    return static_cast<T>(std::clamp<int32_t>(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

int delta_bits(uint8_t compression)
{
    return (compression & spec::COMP_QUANT8) ? 8 : (compression & spec::COMP_QUANT10) ? 10 : 16;
}

// A fixed-size field stores no count, since the reader takes it from the spec, so a different
// length has to fail here. Other lengths must fit in 32 bits.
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
// zero codes and still takes five bytes, so 5 values take 10. Unlike the 8 and 16 bit codes, a
// value outside the range makes it fail.
bool encode_quant10(const std::vector<float>& x, float low, float high, std::string& target)
{
    for (size_t group = 0; group < x.size(); group += 4) {
        unsigned c[4] = {};
        for (size_t i = 0; i < 4 && group + i < x.size(); ++i) {
            // A range of no width would divide by zero, so its values get code 0, which decodes to
            // low.
            const float code = high == low ? 0.0f : round_half_away((x[group + i] - low) / (high - low) * 1023.0f);
            // The negated form also refuses a NaN, which must not reach the cast to unsigned.
            if (!(code >= 0.0f && code <= 1023.0f))
                return false;
            c[i] = static_cast<unsigned>(code);
        }
        // The casts drop the bits that belong to the byte before. Codes 1023, 0, 0, 0 give FF C0
        // 00 00 00: eight bits of the first code, then its last two on top of the second byte.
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

bool encode_float_array(const spec::field_spec& field, const frame::float_field& array, std::string& target)
{
    const std::vector<float>& x = array.values;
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
    // Without a range in the spec, the array's own extremes are used and stored ahead of the
    // codes. An empty array has no extremes to ask for, so it stores two zeros; the reader expects
    // both floats even then.
    if ((c & spec::COMP_SETRANGE) == 0) {
        low = x.empty() ? 0.0f : array.min_value();
        high = x.empty() ? 0.0f : array.max_value();
        append_le(target, low);
        append_le(target, high);
    }
    // Comes before the plain quantized forms because the same size flags only choose the code
    // width here.
    if (c & spec::COMP_SPRINTZ)
        return delta_encode(x.data(), x.size(), low, high, delta_bits(c), target);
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

// Fails when the value's class does not match the kind in the spec. Bytes already appended stay in
// the target, so after a failure the caller has to discard or cut it back.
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
        // A scalar has no array to take a range from, so without one in the spec it is stored as a
        // full float.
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

bool encode_frame_bytes(const frame_specs& specs, const frame& value, std::string& target)
{
    // Values pair with specs by index alone, so the two lists must have the same length.
    if (value.fields.size() != specs.fields.size())
        return false;
    for (size_t i = 0; i < specs.fields.size(); ++i) {
        const auto& field = specs.fields[i];
        const frame::field* present = value.fields[i].get();
        if (!is_valid_field_spec(field))
            return false;
        if ((field.type & spec::FLAG_REQUIRED) != 0) {
            if (present == nullptr)
                return false;
        } else {
            // The presence byte goes out for an absent field too; without it the reader would take
            // the next field's bytes for this one. Required fields have none, so a missing one is
            // an error.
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
    // Encodes into a local string first, so a failure part way leaves no half-written stream. A
    // frame that takes no bytes gives an empty stream, not null.
    std::string bytes;
    if (!encode_frame_bytes(specs, value, bytes))
        return nullptr;
    auto encoded = std::make_unique<memstream>(1024);
    if (!bytes.empty() && encoded->write(bytes.data(), bytes.size()) != bytes.size())
        return nullptr;
    return encoded;
}

namespace {

// Fewest bytes that n stored values of a float array take, so that no count read from a file
// sizes an allocation beyond what the frame can hold.
uint64_t least_float_array_bytes(uint8_t compression, uint64_t n)
{
    if ((compression & spec::COMP_QUANT_MASK) == 0)
        return 4 * n;
    if (compression & spec::COMP_SPRINTZ)
        return delta_min_bytes(n, delta_bits(compression));
    if (compression & spec::COMP_QUANT16)
        return 2 * n;
    if (compression & spec::COMP_QUANT8)
        return n;
    // Whole groups of five bytes, as encode_quant10 writes them: n = 5 gives (5 + 3) / 4 = 2
    // groups, 10 bytes.
    return 5 * ((n + 3) / 4);
}

bool decode_count(const spec::field_spec& field, byte_cursor& source, uint64_t& n)
{
    // A fixed count reads nothing. When the four bytes of a stored count are not there, the cursor
    // turns false and n must not be used.
    n = (field.type & spec::FLAG_FIXED) != 0 ? field.fixed_count : source.take<uint32_t>();
    return static_cast<bool>(source);
}

// Undoes encode_quant10. The bytes FF C0 give 255 << 2 | 3 = 1023 for the first code. The caller
// must have made sure that all the groups are there, as no length is checked here.
void decode_quant10(const unsigned char* b, std::vector<float>& x, float low, float high)
{
    for (size_t group = 0; group < x.size(); group += 4, b += 5) {
        const unsigned c[4] = {
            static_cast<unsigned>(b[0] << 2 | b[1] >> 6),
            static_cast<unsigned>((b[1] & 0x3F) << 4 | b[2] >> 4),
            static_cast<unsigned>((b[2] & 0x0F) << 6 | b[3] >> 2),
            static_cast<unsigned>((b[3] & 0x03) << 8 | b[4]),
        };
        // Stops at the array's length, which skips the filler codes of a short last group.
        for (size_t i = 0; i < 4 && group + i < x.size(); ++i)
            x[group + i] = static_cast<float>(c[i]) / 1023.0f * (high - low) + low;
    }
}

// Delta-coded arrays are only sized here when lanes is given; their values are decoded later,
// side by side with the same field of other frames.
std::unique_ptr<frame::field> decode_float_array(const spec::field_spec& field, byte_cursor& source, std::vector<delta_lane>* lanes)
{
    const uint8_t c = field.compression;
    uint64_t n = 0;
    if (!decode_count(field, source, n))
        return nullptr;
    float low = field.range_low;
    float high = field.range_high;
    if ((c & spec::COMP_QUANT_MASK) != 0 && (c & spec::COMP_SETRANGE) == 0) {
        low = source.take<float>();
        high = source.take<float>();
    }
    // Has to come before the array is sized: a damaged count of four billion fails here without
    // allocating. It also guarantees the bytes that the fixed-width branches below take without
    // checking.
    if (!source || least_float_array_bytes(c, n) > source.remaining())
        return nullptr;

    auto array = std::make_unique<frame::float_field>();
    array->init(n);
    std::vector<float>& x = array->values;
    if ((c & spec::COMP_QUANT_MASK) == 0) {
        const unsigned char* bytes = source.take_bytes(4 * n);
        for (size_t i = 0; i < n; ++i)
            x[i] = load_le<float>(bytes + 4 * i);
    } else if (c & spec::COMP_SPRINTZ) {
        // The lane keeps pointers to the cursor and to the values, so both must stay where they
        // are until it is decoded. The cursor still stands at the start of the coded bytes, so the
        // lanes have to run before the next field of that frame is read.
        if (lanes != nullptr)
            lanes->push_back({ &source, x.data(), x.size(), low, high });
        else if (!delta_decode(source, x.data(), n, low, high, delta_bits(c)))
            return nullptr;
    } else if (c & spec::COMP_QUANT16) {
        const unsigned char* bytes = source.take_bytes(2 * n);
        for (size_t i = 0; i < n; ++i)
            x[i] = from_code(load_le<uint16_t>(bytes + 2 * i), 65535.0, low, high);
    } else if (c & spec::COMP_QUANT8) {
        const unsigned char* bytes = source.take_bytes(n);
        for (size_t i = 0; i < n; ++i)
            x[i] = from_code(bytes[i], 255.0, low, high);
    } else {
        decode_quant10(source.take_bytes(5 * ((n + 3) / 4)), x, low, high);
    }
    return array;
}

// Null means damaged or short input. The default branch treats what is left as a float array, so
// callers must sort out kinds past TYPE_FLOAT first.
std::unique_ptr<frame::field> decode_field(const spec::field_spec& field, byte_cursor& source, std::vector<delta_lane>* lanes)
{
    const uint8_t c = field.compression;
    switch (field.typebits()) {
    case spec::TYPE_BYTE: {
        uint64_t n = 0;
        if (!decode_count(field, source, n) || n > source.remaining())
            return nullptr;
        auto bytes = std::make_unique<frame::byte_field>();
        const unsigned char* data = source.take_bytes(n);
        bytes->values.assign(data, data + n);
        return bytes;
    }
    case spec::TYPE_ISCALAR: {
        // The narrow types are signed, so their sign carries over: a stored byte FF comes back as
        // -1.
        int32_t value = (c & spec::COMP_QUANT16) ? source.take<int16_t>()
            : (c & spec::COMP_QUANT8)            ? source.take<int8_t>()
                                                 : source.take<int32_t>();
        return source ? std::make_unique<frame::iscalar_field>(value) : nullptr;
    }
    case spec::TYPE_FSCALAR: {
        float value = (c & spec::COMP_QUANT16) ? from_code(source.take<uint16_t>(), 65535.0, field.range_low, field.range_high)
            : (c & spec::COMP_QUANT8)          ? from_code(source.take<uint8_t>(), 255.0, field.range_low, field.range_high)
                                               : source.take<float>();
        return source ? std::make_unique<frame::fscalar_field>(value) : nullptr;
    }
    default:
        return decode_float_array(field, source, lanes);
    }
}

} // namespace

bool decode_frames_bytes(const frame_specs& specs, const frame_bytes* stored, size_t count, std::vector<frame>& target)
{
    // A few frames at a time, field by field, so that their delta-coded arrays decode side by
    // side while all of them stay in the cache.
    constexpr size_t group = 8;
    std::vector<delta_lane> lanes;
    byte_cursor sources[group] = { { nullptr, 0 }, { nullptr, 0 }, { nullptr, 0 }, { nullptr, 0 },
        { nullptr, 0 }, { nullptr, 0 }, { nullptr, 0 }, { nullptr, 0 } };
    for (size_t base = 0; base < count; base += group) {
        const size_t size = std::min(group, count - base);
        // Frames are appended after what the target already holds. On failure those added so far
        // stay in it, possibly with fields missing or not yet decoded, so the caller must not use
        // them.
        const size_t first = target.size();
        // All frames of the group are added before any field is read, so the vector does not grow
        // while their fields are being filled.
        for (size_t k = 0; k < size; ++k) {
            sources[k] = byte_cursor(stored[base + k].data, stored[base + k].size);
            target.emplace_back(specs.fields.size());
        }
        for (size_t i = 0; i < specs.fields.size(); ++i) {
            const auto& field = specs.fields[i];
            lanes.clear();
            for (size_t k = 0; k < size; ++k) {
                byte_cursor& source = sources[k];
                // A required field reads no presence byte. For others, anything but zero means
                // present.
                const bool present = (field.type & spec::FLAG_REQUIRED) != 0 || source.take<uint8_t>() != 0;
                if (!source)
                    return false;
                // Kinds past the four known ones carry no data; their entry stays empty.
                if (!present || field.typebits() > spec::TYPE_FLOAT)
                    continue;
                auto& value = target[first + k].fields[i];
                value = decode_field(field, source, &lanes);
                if (!value)
                    return false;
            }
            // One call can serve all the lanes because they come from the same field and so share
            // its code size. It also moves the cursors past the coded bytes, which the next field
            // relies on.
            if (!lanes.empty() && !delta_decode_lanes(lanes.data(), lanes.size(), delta_bits(field.compression)))
                return false;
        }
    }
    return true;
}

// The same walk for a single frame. Passing no lanes makes delta-coded arrays decode on the spot,
// so the cursor is already past them when the next field is read.
std::unique_ptr<frame> decode_frame_bytes(const frame_specs& specs, const unsigned char* bytes, size_t size)
{
    byte_cursor source(bytes, size);
    auto decoded = std::make_unique<frame>(specs.fields.size());
    for (size_t i = 0; i < specs.fields.size(); ++i) {
        const auto& field = specs.fields[i];
        const bool present = (field.type & spec::FLAG_REQUIRED) != 0 || source.take<uint8_t>() != 0;
        if (!source)
            return nullptr;
        // Kinds past the four known ones carry no data; their entry stays empty.
        if (!present || field.typebits() > spec::TYPE_FLOAT)
            continue;
        decoded->fields[i] = decode_field(field, source, nullptr);
        // Checked after the assignment because null is how decode_field reports damage; fields
        // that are merely absent were skipped above.
        if (!decoded->fields[i])
            return nullptr;
    }
    return decoded;
}

} // namespace nofs
