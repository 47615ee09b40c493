#pragma once
// Bounded little-endian reading and appending for the voice database's binary formats. Every
// read first checks that its bytes lie within the data, so hostile input never reads outside it.

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace qlx {

class byte_cursor {
public:
    byte_cursor(const void* data, std::int64_t size)
        : m_position(static_cast<const unsigned char*>(data)), m_end(m_position + (size > 0 ? size : 0))
    {
    }

    std::int64_t remaining() const { return m_end - m_position; }
    bool has(std::int64_t count) const { return count >= 0 && count <= remaining(); }

    template <typename T>
    bool read(T& value)
    {
        static_assert(std::is_arithmetic_v<T>);
        if (!has(sizeof(T)))
            return false;
        std::memcpy(&value, m_position, sizeof(T)); // the hosts are little-endian
        m_position += sizeof(T);
        return true;
    }

    bool read_bytes(std::int64_t count, std::string& bytes)
    {
        if (!has(count))
            return false;
        bytes.assign(reinterpret_cast<const char*>(m_position), static_cast<size_t>(count));
        m_position += count;
        return true;
    }

    // The bytes up to a zero byte (consumed) or to the end of the data.
    std::string read_terminated()
    {
        const void* zero = std::memchr(m_position, 0, static_cast<size_t>(remaining()));
        const auto* stop = zero != nullptr ? static_cast<const unsigned char*>(zero) : m_end;
        std::string text(reinterpret_cast<const char*>(m_position), static_cast<size_t>(stop - m_position));
        m_position = stop == m_end ? m_end : stop + 1;
        return text;
    }

    const unsigned char* position() const { return m_position; }

private:
    const unsigned char* m_position;
    const unsigned char* m_end;
};

template <typename T>
void append_le(std::string& target, T value)
{
    static_assert(std::is_arithmetic_v<T>);
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    target.append(bytes, sizeof(T));
}

} // namespace qlx
