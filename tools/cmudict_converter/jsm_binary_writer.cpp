/*
 * Serialises a joint-sequence model into one byte vector and puts such a vector on disk. Two flag
 * bytes, two 32-bit limits and two 32-bit row counts come first, then the graphone groups and the
 * bigram groups. Both tables go through one byte_writer that can only append, so the order of the
 * calls in write_jsm_binary is the layout of the file.
 */
#include "tools/cmudict_converter/jsm_binary_writer.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace clf_tools {

namespace {

class byte_writer {
public:
    void u8(std::uint8_t value) { m_bytes.push_back(value); }
    void i16(std::int16_t value) { little_endian(static_cast<std::uint16_t>(value), 2); }
    void i32(std::int32_t value) { little_endian(static_cast<std::uint32_t>(value), 4); }
    void f32(float value) { little_endian(std::bit_cast<std::uint32_t>(value), 4); }
    void text(const std::string& value)
    {
        // No length is stored: the zero byte alone marks the end, so a key or symbol must not
        // contain one.
        m_bytes.insert(m_bytes.end(), value.begin(), value.end());
        m_bytes.push_back(0);
    }
    std::vector<std::uint8_t>& bytes() { return m_bytes; }

private:
    void little_endian(std::uint32_t value, int count)
    {
        // Shifting puts the low byte first whatever the host's byte order: 0x0102 with a count of
        // 2 gives 02 01.
        for (int i = 0; i < count; ++i)
            m_bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    std::vector<std::uint8_t> m_bytes;
};

// Counts one row for each key plus one for each of its symbols: two keys with 2 and 1 symbols make
// 5 rows. The sum runs in 64 bits so that the limit can be checked before narrowing.
std::int32_t row_count(const clf::jsm_entry_map& table)
{
    std::int64_t rows = 0;
    for (const auto& [key, symbols] : table)
        rows += 1 + static_cast<std::int64_t>(symbols.size());
    if (rows > std::numeric_limits<std::int32_t>::max())
        throw std::length_error("joint-sequence table too large for the binary format");
    return static_cast<std::int32_t>(rows);
}

// Keys and symbols in sorted order, so that the same model always gives the same bytes.
void write_table(byte_writer& out, const clf::jsm_entry_map& table)
{
    // Pointers into the table spare copying the groups; they hold because the table is const here.
    std::vector<const clf::jsm_entry_map::value_type*> groups;
    for (const auto& group : table)
        groups.push_back(&group);
    std::sort(groups.begin(), groups.end(), [](auto* a, auto* b) { return a->first < b->first; });
    for (const auto* group : groups) {
        // The count is a signed 16-bit field: 32767 symbols pass, 32768 throw before this group
        // adds a byte.
        if (group->second.size() > static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max()))
            throw std::length_error("joint-sequence key with too many symbols for the binary format: " + group->first);
        std::vector<std::pair<std::string, double>> symbols(group->second.begin(), group->second.end());
        std::sort(symbols.begin(), symbols.end());
        out.text(group->first);
        out.i16(static_cast<std::int16_t>(symbols.size()));
        for (const auto& [symbol, probability] : symbols) {
            out.text(symbol);
            out.f32(static_cast<float>(probability));
        }
    }
}

} // namespace

std::vector<std::uint8_t> write_jsm_binary(const clf::jsm_model& model)
{
    byte_writer out;
    out.u8(model.allow_empty_graphemes ? 1 : 0);
    out.u8(model.allow_empty_phonemes ? 1 : 0);
    out.i32(model.max_graphemes);
    out.i32(model.max_phonemes);
    out.i32(row_count(model.graphones.entries));
    out.i32(row_count(model.bigrams.entries));
    write_table(out, model.graphones.entries);
    write_table(out, model.bigrams.entries);
    return std::move(out.bytes());
}

bool save_file_atomically(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    const std::string temporary = path + ".tmp";
    {
        // The inner scope closes the stream before the rename. A failed write returns first, so
        // whatever stood at `path` is kept.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())) || !out.flush())
            return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    return !error;
}

} // namespace clf_tools
