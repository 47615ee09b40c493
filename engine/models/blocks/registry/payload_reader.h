#pragma once
// Reads the fields of a zoo node's payload: little-endian i32, f32 and flag words, strings
// with an i32 length and string lists with an i32 count, at any byte address. Every read
// checks the bytes left and fails instead of reading past the end. Used while loading.

#include <cstdint>
#include <string>
#include <vector>

namespace qlslab {

class payload_reader {
public:
    payload_reader(const unsigned char* data, int size);

    bool i32(std::int32_t& value);
    bool f32(float& value);
    // Any non-zero word is true.
    bool flag(bool& value);
    bool string(std::string& value);
    // A count of 0 or less is an empty list and consumes only the count.
    bool string_list(std::vector<std::string>& values);
    // n consecutive i32 values.
    bool i32_array(std::vector<std::int32_t>& values, std::int32_t n);

    int remaining() const { return m_size - m_offset; }

private:
    const unsigned char* m_data;
    int m_size;
    int m_offset = 0;
};

} // namespace qlslab
