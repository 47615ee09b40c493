// Bytes to frames, never reading past the bytes given or sizing anything by a damaged count.

#include "engine/container/frame_codec.h"

#include "engine/container/byte_io.h"
#include "engine/container/delta_coding.h"
#include "engine/container/quantized_codes.h"

#include <algorithm>
#include <cstddef>
#include <new>

namespace nofs {

using spec = frame_specs;

namespace {

// Fewest bytes that n stored values of a float array take, so that no count read from a file
// sizes an allocation beyond what the frame can hold.
uint64_t least_float_array_bytes(uint8_t compression, uint64_t n)
{
    if ((compression & spec::COMP_QUANT_MASK) == 0)
        return 4 * n;
    if (compression & spec::COMP_SPRINTZ)
        return delta_min_bytes(n, delta_code_bits(compression));
    if (compression & spec::COMP_QUANT16)
        return 2 * n;
    if (compression & spec::COMP_QUANT8)
        return n;
    return 5 * ((n + 3) / 4);
}

// A new field object in the read's arena, put in its slot. Array fields get room for n values
// (not yet set) right behind them.
template <typename Field, typename... Arguments>
Field& make_field(frame::field_ptr& slot, read_arena& arena, Arguments... arguments)
{
    auto* made = new (arena.allocate(sizeof(Field))) Field(arguments...);
    slot.lend(made);
    return *made;
}

template <typename Field>
Field& make_array_field(frame::field_ptr& slot, read_arena& arena, uint64_t n)
{
    using value = typename decltype(Field::values)::value_type;
    Field& made = make_field<Field>(slot, arena);
    made.values.place(static_cast<value*>(arena.allocate(n * sizeof(value))), n, arena);
    return made;
}

bool decode_count(const spec::field_spec& field, byte_cursor& source, uint64_t& n)
{
    n = (field.type & spec::FLAG_FIXED) != 0 ? field.fixed_count : source.take<uint32_t>();
    return static_cast<bool>(source);
}

void decode_quant10(const unsigned char* b, value_array<float>& x, float low, float high)
{
    for (size_t group = 0; group < x.size(); group += 4, b += 5) {
        const unsigned c[4] = {
            static_cast<unsigned>(b[0] << 2 | b[1] >> 6),
            static_cast<unsigned>((b[1] & 0x3F) << 4 | b[2] >> 4),
            static_cast<unsigned>((b[2] & 0x0F) << 6 | b[3] >> 2),
            static_cast<unsigned>((b[3] & 0x03) << 8 | b[4]),
        };
        for (size_t i = 0; i < 4 && group + i < x.size(); ++i)
            x[group + i] = static_cast<float>(c[i]) / 1023.0f * (high - low) + low;
    }
}

// Delta-coded arrays are only sized here when lanes is given; their values are decoded later,
// side by side with the same field of other frames.
bool decode_float_array(const spec::field_spec& field, byte_cursor& source, std::vector<delta_lane>* lanes, frame::field_ptr& slot, read_arena& arena)
{
    const uint8_t c = field.compression;
    uint64_t n = 0;
    if (!decode_count(field, source, n))
        return false;
    float low = field.range_low;
    float high = field.range_high;
    if ((c & spec::COMP_QUANT_MASK) != 0 && (c & spec::COMP_SETRANGE) == 0) {
        low = source.take<float>();
        high = source.take<float>();
    }
    if (!source || least_float_array_bytes(c, n) > source.remaining())
        return false;

    value_array<float>& x = make_array_field<frame::float_field>(slot, arena, n).values;
    if ((c & spec::COMP_QUANT_MASK) == 0) {
        const unsigned char* bytes = source.take_bytes(4 * n);
        for (size_t i = 0; i < n; ++i)
            x[i] = load_le<float>(bytes + 4 * i);
    } else if (c & spec::COMP_SPRINTZ) {
        if (lanes != nullptr) {
            // Zeros until then, should a later array of the same frames turn out damaged.
            std::fill(x.begin(), x.end(), 0.0f);
            lanes->push_back({ &source, x.data(), x.size(), low, high });
        } else if (!delta_decode(source, x.data(), n, low, high, delta_code_bits(c))) {
            return false;
        }
    } else if (c & spec::COMP_QUANT16) {
        codes16_to_values(source.take_bytes(2 * n), x.data(), n, low, high);
    } else if (c & spec::COMP_QUANT8) {
        codes8_to_values(source.take_bytes(n), x.data(), n, low, high);
    } else {
        decode_quant10(source.take_bytes(5 * ((n + 3) / 4)), x, low, high);
    }
    return true;
}

bool decode_field(const spec::field_spec& field, byte_cursor& source, std::vector<delta_lane>* lanes, frame::field_ptr& slot, read_arena& arena)
{
    const uint8_t c = field.compression;
    switch (field.typebits()) {
    case spec::TYPE_BYTE: {
        uint64_t n = 0;
        if (!decode_count(field, source, n) || n > source.remaining())
            return false;
        auto& bytes = make_array_field<frame::byte_field>(slot, arena, n);
        const unsigned char* data = source.take_bytes(n);
        std::copy(data, data + n, bytes.values.begin());
        return true;
    }
    case spec::TYPE_ISCALAR: {
        int32_t value = (c & spec::COMP_QUANT16) ? source.take<int16_t>()
            : (c & spec::COMP_QUANT8)            ? source.take<int8_t>()
                                                 : source.take<int32_t>();
        if (!source)
            return false;
        make_field<frame::iscalar_field>(slot, arena, value);
        return true;
    }
    case spec::TYPE_FSCALAR: {
        float value = (c & spec::COMP_QUANT16) ? value_of_code(source.take<uint16_t>(), 65535.0, field.range_low, field.range_high)
            : (c & spec::COMP_QUANT8)          ? value_of_code(source.take<uint8_t>(), 255.0, field.range_low, field.range_high)
                                               : source.take<float>();
        if (!source)
            return false;
        make_field<frame::fscalar_field>(slot, arena, value);
        return true;
    }
    default:
        return decode_float_array(field, source, lanes, slot, arena);
    }
}

// Frames in a read take about this many bytes per stored byte, so that one chunk usually holds
// a short read.
constexpr size_t decoded_bytes_per_stored = 3;

bool decode_frame_groups(const frame_specs& specs, const frame_bytes* stored, size_t count, read_arena& arena, std::vector<frame>& target)
{
    // A few frames at a time, field by field, so that their delta-coded arrays decode side by
    // side while all of them stay in the cache.
    constexpr size_t group = 32;
    // The field lists of all the frames side by side, so that freeing the frames reads little.
    const size_t fields = specs.fields.size();
    auto* lists = static_cast<frame::field_ptr*>(arena.allocate(count * fields * sizeof(frame::field_ptr)));
    std::vector<delta_lane> lanes;
    std::vector<byte_cursor> sources(group, byte_cursor(nullptr, 0));
    for (size_t base = 0; base < count; base += group) {
        const size_t size = std::min(group, count - base);
        const size_t first = target.size();
        for (size_t k = 0; k < size; ++k) {
            sources[k] = byte_cursor(stored[base + k].data, stored[base + k].size);
            target.emplace_back(fields, arena, lists + (base + k) * fields);
        }
        for (size_t i = 0; i < specs.fields.size(); ++i) {
            const auto& field = specs.fields[i];
            lanes.clear();
            for (size_t k = 0; k < size; ++k) {
                byte_cursor& source = sources[k];
                const bool present = (field.type & spec::FLAG_REQUIRED) != 0 || source.take<uint8_t>() != 0;
                if (!source)
                    return false;
                // Kinds past the four known ones carry no data; their entry stays empty.
                if (!present || field.typebits() > spec::TYPE_FLOAT)
                    continue;
                if (!decode_field(field, source, &lanes, target[first + k].fields[i], arena))
                    return false;
            }
            if (!lanes.empty() && !delta_decode_lanes(lanes.data(), lanes.size(), delta_code_bits(field.compression)))
                return false;
        }
    }
    return true;
}

} // namespace

bool decode_frames_bytes(const frame_specs& specs, const frame_bytes* stored, size_t count, std::vector<frame>& target)
{
    size_t stored_total = 0;
    for (size_t k = 0; k < count; ++k)
        stored_total += stored[k].size;
    read_arena& arena = *read_arena::create(decoded_bytes_per_stored * stored_total);
    const read_arena::hold_for_scope hold { arena };
    return decode_frame_groups(specs, stored, count, arena, target);
}

std::unique_ptr<frame> decode_frame_bytes(const frame_specs& specs, const unsigned char* bytes, size_t size)
{
    byte_cursor source(bytes, size);
    read_arena& arena = *read_arena::create(decoded_bytes_per_stored * size);
    const read_arena::hold_for_scope hold { arena };
    const size_t fields = specs.fields.size();
    auto decoded = std::make_unique<frame>(fields, arena, arena.allocate(fields * sizeof(frame::field_ptr)));
    for (size_t i = 0; i < specs.fields.size(); ++i) {
        const auto& field = specs.fields[i];
        const bool present = (field.type & spec::FLAG_REQUIRED) != 0 || source.take<uint8_t>() != 0;
        if (!source)
            return nullptr;
        // Kinds past the four known ones carry no data; their entry stays empty.
        if (!present || field.typebits() > spec::TYPE_FLOAT)
            continue;
        if (!decode_field(field, source, nullptr, decoded->fields[i], arena))
            return nullptr;
    }
    return decoded;
}

} // namespace nofs
