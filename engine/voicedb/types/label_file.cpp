/*
 * Converts label lists to and from two byte formats. The binary form is a magic number and an
 * entry count, then for each entry its end time, flag, name length and name bytes. The text form
 * has one line per entry with start, end, name and an optional mark. Neither reader takes start
 * times from its input: the binary form has none and the text reader skips that column. Writers
 * leave their result in buffer.
 */
#include "engine/voicedb/types/label_file.h"

#include "engine/language/strutil.h"
#include "engine/voicedb/types/byte_cursor.h"

#include <cstdint>
#include <cstdio>

namespace qlx {
namespace {

constexpr std::uint32_t label_magic = 0xFCFC;

std::string fixed_six(double value)
{
    // The largest double prints as 309 digits, a point and six decimals, so 512 bytes hold any
    // value. Times are rounded to six decimals: 1.23456789 becomes 1.234568.
    char text[512];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

} // namespace

bool label_binary::read(label_list& list, const void* data, int size)
{
    byte_cursor cursor(data, size);
    std::uint32_t magic = 0;
    std::int32_t count = 0;
    // The list is cleared only after both header fields have been read, so a bad header cannot
    // lose existing entries.
    if (!cursor.read(magic) || magic != label_magic || !cursor.read(count))
        return false;
    list.clear();
    // A zero or negative count skips the loop and yields an empty list with success.
    for (std::int32_t i = 0; i < count; ++i) {
        double end = 0.0;
        std::uint8_t flag = 0;
        std::uint16_t length = 0;
        std::string name;
        // Fields must be read in the order write appends them, since nothing in the data marks
        // where one begins. The length has to come before the name bytes it measures.
        if (!cursor.read(end) || !cursor.read(flag) || !cursor.read(length) || !cursor.read_bytes(length, name))
            return false;
        list.push_back(std::move(name), flag == 1, end);
    }
    return true;
}

bool label_binary::write(const label_list& list)
{
    buffer.clear();
    append_le(buffer, label_magic);
    append_le(buffer, static_cast<std::int32_t>(list.names.size()));
    for (size_t i = 0; i < list.names.size(); ++i) {
        const std::string& name = list.names[i];
        // The capped length is used for both the length field and the bytes appended; if they
        // differed, the reader would lose its place in every later entry.
        const size_t length = std::min<size_t>(name.size(), UINT16_MAX);
        append_le(buffer, list.ends[i]);
        append_le(buffer, static_cast<std::uint8_t>(list.flags[i] ? 1 : 0));
        append_le(buffer, static_cast<std::uint16_t>(length));
        buffer.append(name, 0, length);
    }
    return true;
}

bool label_text::read(label_list& list, const void* data, int size)
{
    const std::string text(static_cast<const char*>(data), size > 0 ? static_cast<size_t>(size) : 0);
    auto rows = strutil::split_table(text, '\t', true);
    // The first row alone decides the separator: if tabs do not split it, the whole text is split
    // again at spaces.
    if (!rows.empty() && rows.front().size() <= 1)
        rows = strutil::split_table(text, ' ', true);
    for (const auto& columns : rows) {
        if (columns.size() < 2)
            continue;
        // A missing third column gives an empty name. The flag is true unless the fourth column is
        // exactly "x", so lines of two or three columns count as flagged.
        list.push_back(columns.size() > 2 ? columns[2] : std::string(), !(columns.size() > 3 && columns[3] == "x"),
                       strutil::parse_double(columns[1]));
    }
    return true;
}

bool label_text::write(const label_list& list)
{
    strutil::table rows;
    for (int i = 0; i < list.size(); ++i) {
        const auto e = list.at(i);
        // An unflagged entry from 0 to 0.5 named "a" becomes the columns 0.000000, 0.500000, a and
        // x; a flagged one has no fourth column, matching the test in read.
        std::vector<std::string> columns {fixed_six(e.start), fixed_six(e.end), e.name};
        if (!e.flag)
            columns.push_back("x");
        rows.push_back(std::move(columns));
    }
    buffer = strutil::join_table(rows, '\t', true);
    return true;
}

} // namespace qlx
