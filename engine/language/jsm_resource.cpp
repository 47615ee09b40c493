/*
 * Turns the bytes of a binary model file into a jsm_data and holds the result behind a shared
 * pointer. Control runs from load() through the binary resource beneath it to parse_jsm_binary(),
 * where one byte_reader walks strictly forward: two flags, four 32-bit numbers, then two tables
 * whose row counts are the last two of those numbers. A read past the end or a bad flag throws
 * model_format_error, which load() turns into false.
 */
#include "engine/language/jsm_resource.h"

#include <algorithm>
#include <bit>
#include <string>

namespace clf {

namespace {

// Little-endian reads that never pass the end of the bytes.
class byte_reader {
public:
    explicit byte_reader(const std::vector<std::uint8_t>& bytes) : m_bytes(bytes) {}

    std::uint8_t u8() { return take(1)[0]; }

    std::int16_t i16()
    {
        const std::uint8_t* p = take(2);
        return static_cast<std::int16_t>(p[0] | (p[1] << 8));
    }

    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }

    float f32() { return std::bit_cast<float>(u32()); }

    std::string text()
    {
        const auto begin = m_bytes.begin() + static_cast<std::ptrdiff_t>(m_offset);
        const auto zero = std::find(begin, m_bytes.end(), std::uint8_t{0});
        if (zero == m_bytes.end())
            fail("unterminated string");
        std::string result(begin, zero);
        // The extra 1 steps over the terminator, so even an empty string consumes a byte.
        m_offset += result.size() + 1;
        return result;
    }

private:
    std::uint32_t u32()
    {
        const std::uint8_t* p = take(4);
        // Each byte is widened to unsigned first, since shifting a promoted int left by 24 could
        // reach its sign bit.
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
               | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }

    const std::uint8_t* take(std::size_t count)
    {
        // The offset never exceeds the size, so this subtraction cannot wrap, whereas a sum of
        // offset and count might.
        if (m_bytes.size() - m_offset < count)
            fail("file ends early");
        const std::uint8_t* p = m_bytes.data() + m_offset;
        m_offset += count;
        return p;
    }

    [[noreturn]] void fail(const char* what) const
    {
        throw model_format_error(std::string("Malformed joint-sequence model: ") + what + " at byte "
                                 + std::to_string(m_offset));
    }

    const std::vector<std::uint8_t>& m_bytes;
    std::size_t m_offset = 0;
};

bool read_flag(byte_reader& reader)
{
    const std::uint8_t flag = reader.u8();
    if (flag > 1)
        throw model_format_error("Malformed joint-sequence model: flag byte is neither 0 nor 1");
    return flag == 1;
}

// Groups until the running count of keys and entries reaches the table's row count.
void read_table(byte_reader& reader, std::int32_t rows, jsm_entry_map& table)
{
    // Held in 64 bits because the last group may carry the sum beyond the range of rows.
    std::int64_t count = 0;
    while (count < rows) {
        std::string key = reader.text();
        const std::int16_t entries = reader.i16();
        jsm_symbol_map symbols;
        for (std::int16_t i = 0; i < entries; ++i) {
            std::string symbol = reader.text();
            symbols[std::move(symbol)] = static_cast<double>(reader.f32());
        }
        // A repeated key replaces the earlier group, though both are counted.
        table[std::move(key)] = std::move(symbols);
        // The key is a row of its own: with rows = 5, a group of 2 entries brings the count to 3
        // and a group of 1 brings it to 5, which ends the loop. A negative entry count adds just
        // the key.
        count += 1 + std::max<std::int16_t>(entries, 0);
    }
}

} // namespace

jsm_data parse_jsm_binary(const std::vector<std::uint8_t>& bytes)
{
    byte_reader reader(bytes);
    jsm_data data;
    data.allow_empty_graphemes = read_flag(reader);
    data.allow_empty_phonemes = read_flag(reader);
    data.max_graphemes = reader.i32();
    data.max_phonemes = reader.i32();
    data.graphone_rows = reader.i32();
    data.bigram_rows = reader.i32();
    read_table(reader, data.graphone_rows, data.graphones);
    read_table(reader, data.bigram_rows, data.bigrams);
    return data;
}

jsm_resource::jsm_resource(std::unique_ptr<resource> source) : resource(std::move(source)) {}

bool jsm_resource::load()
{
    std::lock_guard lock(m_mutex);
    if (is_loaded())
        return true;
    if (!m_source)
        return false;
    auto& binary = source_as<binary_resource>();
    if (!binary.load())
        return false;
    const auto bytes = binary.bytes();
    if (!bytes)
        return false;
    try {
        // Assigned only once the whole parse has succeeded, so a malformed file leaves no partial
        // model.
        m_data = std::make_shared<const jsm_data>(parse_jsm_binary(*bytes));
    } catch (const model_format_error&) {
        release_chain(m_source.get(), true);
        return false;
    }
    finish_load();
    return true;
}

void jsm_resource::release()
{
    if (!is_loaded())
        return;
    // Drops this object's reference only; a snapshot taken through data() keeps its model alive.
    m_data.reset();
    set_loaded(false);
}

std::shared_ptr<const jsm_data> jsm_resource::data() const
{
    std::lock_guard lock(m_mutex);
    return m_data;
}

} // namespace clf
