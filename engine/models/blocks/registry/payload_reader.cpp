/*
 * Walks a payload with one offset: a read checks the bytes left, decodes, then moves on, and the
 * string and list reads are built on i32. A failed read may already have consumed a length or
 * count word, so callers should give up on the payload rather than retry.
 */
#include "engine/models/blocks/registry/payload_reader.h"

#include "engine/inference/byte_reader.h"

namespace qlslab {

// Null data or a negative size becomes size 0, so remaining() is 0 and pointer arithmetic never
// starts from null.
payload_reader::payload_reader(const unsigned char* data, int size)
    : m_data(data)
    , m_size(size > 0 && data != nullptr ? size : 0)
{
}

bool payload_reader::i32(std::int32_t& value)
{
    if (remaining() < 4)
        return false;
    value = hnni::bytes::read_i32(m_data + m_offset);
    m_offset += 4;
    return true;
}

bool payload_reader::f32(float& value)
{
    if (remaining() < 4)
        return false;
    value = hnni::bytes::read_f32(m_data + m_offset);
    m_offset += 4;
    return true;
}

bool payload_reader::flag(bool& value)
{
    std::int32_t word = 0;
    if (!i32(word))
        return false;
    value = word != 0;
    return true;
}

bool payload_reader::string(std::string& value)
{
    std::int32_t length = 0;
    // The length is compared with what is left after its own word: in a 10-byte payload a length
    // of 6 fits and 7 fails.
    if (!i32(length) || length < 0 || length > remaining())
        return false;
    value.assign(reinterpret_cast<const char*>(m_data + m_offset), static_cast<std::size_t>(length));
    m_offset += length;
    return true;
}

bool payload_reader::string_list(std::vector<std::string>& values)
{
    values.clear();
    std::int32_t count = 0;
    if (!i32(count))
        return false;
    // Every string needs at least its 4-byte length, so a count beyond that cannot be met.
    if (count > 0 && count > remaining() / 4)
        return false;
    for (std::int32_t k = 0; k < count; ++k) {
        values.emplace_back();
        if (!string(values.back()))
            return false;
    }
    return true;
}

bool payload_reader::i32_array(std::vector<std::int32_t>& values, std::int32_t n)
{
    values.clear();
    // Dividing the bytes left avoids the overflow that n * 4 could hit, and it bounds the resize
    // below: 11 bytes left allow 2 values. This check also lets the loop ignore what i32 returns.
    if (n < 0 || n > remaining() / 4)
        return false;
    values.resize(static_cast<std::size_t>(n));
    for (auto& v : values)
        i32(v);
    return true;
}

} // namespace qlslab
