#include "engine/container/bit_pack.h"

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

template <int Bits>
void unpack(const uint8_t* bytes, uint16_t* values)
{
    bits128 packed = 0;
    for (int i = 0; i < Bits; ++i)
        packed = (packed << 8) | bytes[i];
    constexpr unsigned mask = (1u << Bits) - 1;
    for (int i = 7; i >= 0; --i) {
        values[i] = static_cast<uint16_t>(static_cast<unsigned>(packed) & mask);
        packed >>= Bits;
    }
}

// One specialised function per width, chosen by a table built at compile time.
template <int... Widths>
constexpr auto make_table(std::integer_sequence<int, Widths...>)
{
    struct table {
        void (*pack[16])(uint8_t*, const uint16_t*);
        void (*unpack[16])(const uint8_t*, uint16_t*);
    };
    return table { { &pack<Widths + 1>... }, { &unpack<Widths + 1>... } };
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

} // namespace nofs
