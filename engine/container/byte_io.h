#pragma once
// Little-endian integers and floats in streams, byte strings and byte spans, without padding.
// Every read reports whether all of its bytes were there.

#include "engine/container/stream.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace nofs {

template <typename T>
void store_le(unsigned char* target, T value)
{
    static_assert(std::is_arithmetic_v<T>);
    std::make_unsigned_t<std::conditional_t<std::is_floating_point_v<T>, int32_t, T>> bits;
    static_assert(sizeof(bits) == sizeof(T));
    std::memcpy(&bits, &value, sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i)
        target[i] = static_cast<unsigned char>(bits >> (8 * i));
}

template <typename T>
T load_le(const unsigned char* source)
{
    static_assert(std::is_arithmetic_v<T>);
    std::make_unsigned_t<std::conditional_t<std::is_floating_point_v<T>, int32_t, T>> bits = 0;
    static_assert(sizeof(bits) == sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i)
        bits |= static_cast<decltype(bits)>(static_cast<decltype(bits)>(source[i]) << (8 * i));
    T value;
    std::memcpy(&value, &bits, sizeof(T));
    return value;
}

template <typename T>
bool read_le(stream& source, T& value)
{
    unsigned char bytes[sizeof(T)];
    if (source.read(bytes, sizeof(T)) != sizeof(T))
        return false;
    value = load_le<T>(bytes);
    return true;
}

template <typename T>
bool write_le(stream& target, T value)
{
    unsigned char bytes[sizeof(T)];
    store_le(bytes, value);
    return target.write(bytes, sizeof(T)) == sizeof(T);
}

template <typename T>
void append_le(std::string& target, T value)
{
    unsigned char bytes[sizeof(T)];
    store_le(bytes, value);
    target.append(reinterpret_cast<const char*>(bytes), sizeof(T));
}

// Reads forward through bytes already in memory; never past their end. Once a read fails,
// the cursor stays failed and every later read fails too.
class byte_cursor {
public:
    byte_cursor(const unsigned char* data, size_t size) : m_data(data), m_left(size) {}

    explicit operator bool() const { return !m_failed; }
    size_t remaining() const { return m_left; }
    const unsigned char* position() const { return m_data; }

    template <typename T>
    T take()
    {
        if (!reserve(sizeof(T)))
            return T {};
        const T value = load_le<T>(m_data);
        advance(sizeof(T));
        return value;
    }

    // The next count bytes, or null when fewer are left.
    const unsigned char* take_bytes(size_t count)
    {
        if (!reserve(count))
            return nullptr;
        const unsigned char* start = m_data;
        advance(count);
        return start;
    }

    bool fail()
    {
        m_failed = true;
        m_left = 0;
        return false;
    }

private:
    bool reserve(size_t count) { return !m_failed && (count <= m_left || fail()); }
    void advance(size_t count)
    {
        m_data += count;
        m_left -= count;
    }

    const unsigned char* m_data;
    size_t m_left;
    bool m_failed = false;
};

} // namespace nofs
