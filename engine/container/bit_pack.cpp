#include "engine/container/bit_pack.h"

#include <cstring>
#include <utility>

namespace nofs {

namespace {

using bits128 = unsigned __int128;

template <int Bits>
void pack(uint8_t* bytes, const uint16_t* values)
{
    bits128 packed = 0;
    for (int i = 0; i < 8; ++i)
        packed = (packed << Bits) | values[i];
    for (int i = Bits - 1; i >= 0; --i) {
        bytes[i] = static_cast<uint8_t>(packed);
        packed >>= 8;
    }
}

inline uint64_t load_big_endian(const uint8_t* bytes)
{
    uint64_t word = 0;
    std::memcpy(&word, bytes, 8);
    return __builtin_bswap64(word);
}

// The first Count bytes as two big-endian words, bytes past Count zero. Read straight from the
// source (whole words where there are eight bytes or more), never past its Count bytes.
template <int Count>
inline void load_words(const uint8_t* bytes, uint64_t& high, uint64_t& low)
{
    if constexpr (Count < 8) {
        high = 0;
        for (int i = 0; i < Count; ++i)
            high |= uint64_t { bytes[i] } << (56 - 8 * i);
        low = 0;
    } else if constexpr (Count == 8) {
        high = load_big_endian(bytes);
        low = 0;
    } else {
        high = load_big_endian(bytes);
        // The last eight bytes overlap the first word; shifting drops the overlap.
        low = load_big_endian(bytes + Count - 8) << (8 * (16 - Count));
    }
}

template <int Bits, typename Store>
[[gnu::always_inline]] inline void unpack_each(const uint8_t* bytes, Store store)
{
    uint64_t high = 0;
    uint64_t low = 0;
    load_words<Bits>(bytes, high, low);
    constexpr uint64_t mask = (uint64_t { 1 } << Bits) - 1;
    // Offsets are constants once the loop is unrolled, so each value takes one or two shifts.
    for (int i = 0; i < 8; ++i) {
        const int start = i * Bits;
        const int stop = start + Bits;
        uint64_t value = 0;
        if (stop <= 64)
            value = high >> (64 - stop);
        else if (start >= 64)
            value = low >> (128 - stop);
        else
            value = (high << (stop - 64)) | (low >> (128 - stop));
        store(i, static_cast<uint16_t>(value & mask));
    }
}

template <int Bits>
void unpack(const uint8_t* bytes, uint16_t* values)
{
    unpack_each<Bits>(bytes, [values](int i, uint16_t value) { values[i] = value; });
}

template <int Bits>
void unpack_spread(const uint8_t* bytes, int32_t* values, size_t stride)
{
    unpack_each<Bits>(bytes, [values, stride](int i, uint16_t value) { values[static_cast<size_t>(i) * stride] = value; });
}

// One specialised function per width, chosen by a table built at compile time.
template <int... Widths>
constexpr auto make_table(std::integer_sequence<int, Widths...>)
{
    struct table {
        void (*pack[16])(uint8_t*, const uint16_t*);
        void (*unpack[16])(const uint8_t*, uint16_t*);
        void (*unpack_spread[16])(const uint8_t*, int32_t*, size_t);
    };
    return table { { &pack<Widths + 1>... }, { &unpack<Widths + 1>... }, { &unpack_spread<Widths + 1>... } };
}

constexpr auto widths = make_table(std::make_integer_sequence<int, 16> {});

} // namespace

bool bit_pack_dispatcher(uint8_t* bytes, const uint16_t* values, int num_bits)
{
    if (num_bits <= 0 || num_bits > 16)
        return false;
    for (int i = 0; i < 8; ++i)
        if ((values[i] >> num_bits) != 0)
            return false;
    widths.pack[num_bits - 1](bytes, values);
    return true;
}

bool bit_unpack_dispatcher(const uint8_t* bytes, uint16_t* values, int num_bits)
{
    if (num_bits <= 0 || num_bits > 16)
        return false;
    widths.unpack[num_bits - 1](bytes, values);
    return true;
}

bool bit_unpack_spread(const uint8_t* bytes, int32_t* values, size_t stride, int num_bits)
{
    if (num_bits <= 0 || num_bits > 16)
        return false;
    widths.unpack_spread[num_bits - 1](bytes, values, stride);
    return true;
}

} // namespace nofs
