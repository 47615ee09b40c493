/*
 * Reads and writes the binary form of an item list: a 32-bit mark, a 32-bit item count, then for
 * each item its kind, index, key, value count and values. The mark selects how strings are framed;
 * both framings are read, but only the counted one is written. A read that runs short anywhere
 * discards the whole list, so a record is never fed from half a file. read_item and write describe
 * the same layout and must change together.
 */
#include "engine/voicedb/types/byte_cursor.h"
#include "engine/voicedb/types/config_file.h"

namespace qlx {
namespace {

constexpr std::uint32_t counted_strings = 0xFEFF;
constexpr std::uint32_t terminated_strings = 0xFEFE;

class item_reader {
public:
    item_reader(const void* data, std::int32_t size, bool terminated) : m_cursor(data, size), m_terminated(terminated) {}

    bool read_string(std::string& text)
    {
        if (m_terminated) {
            // A string needs at least one byte, so a hostile count cannot make strings from nothing.
            if (m_cursor.remaining() < 1)
                return false;
            text = m_cursor.read_terminated();
            return true;
        }
        // Counted strings carry a signed 16-bit length, so "ab" is the bytes 02 00 61 62. A
        // negative length is refused.
        std::int16_t length = 0;
        return m_cursor.read(length) && length >= 0 && m_cursor.read_bytes(length, text);
    }

    bool read_item(config::item& value)
    {
        std::int32_t count = 0;
        // The value count precedes the values for each kind, so it is read before the switch; the
        // order of these reads is the file layout.
        if (!m_cursor.read(value.kind) || !m_cursor.read(value.index) || !read_string(value.key) || !m_cursor.read(count))
            return false;
        switch (value.kind) {
        case config::line_block:
            // The count becomes the first string, as in the text form: a count of 2 with "x" and
            // "y" gives {"2", "x", "y"}.
            value.strings.push_back(std::to_string(count));
            [[fallthrough]];
        case config::string_list:
            // The list grows one element per successful read and nothing is reserved from the
            // count, so an exaggerated count stops at the end of the data. A negative count gives
            // an empty list.
            for (std::int32_t i = 0; i < count; ++i) {
                if (!read_string(value.strings.emplace_back()))
                    return false;
            }
            return true;
        case config::number_list:
            for (std::int32_t i = 0; i < count; ++i) {
                if (!m_cursor.read(value.numbers.emplace_back()))
                    return false;
            }
            return true;
        case config::flag_list:
            for (std::int32_t i = 0; i < count; ++i) {
                // A flag takes a full 32-bit word, and any non-zero word counts as true.
                std::int32_t word = 0;
                if (!m_cursor.read(word))
                    return false;
                value.flags.push_back(word != 0);
            }
            return true;
        default: return true;
        }
    }

    byte_cursor& cursor() { return m_cursor; }

private:
    byte_cursor m_cursor;
    bool m_terminated;
};

void append_string(std::string& out, const std::string& text)
{
    append_le(out, static_cast<std::int16_t>(text.size()));
    out += text;
}

} // namespace

std::vector<config::item> config_binary::read(const config::common_base&, const void* data, std::int32_t size)
{
    std::uint32_t mark = 0;
    std::int32_t count = 0;
    byte_cursor head(data, size);
    // A count below 1 gives the same empty result as a bad header, which read_record reports as
    // failure.
    if (!head.read(mark) || !head.read(count) || (mark != counted_strings && mark != terminated_strings) || count < 1)
        return {};
    item_reader reader(head.position(), static_cast<std::int32_t>(head.remaining()), mark == terminated_strings);
    std::vector<config::item> items;
    // Each item uses up at least its twelve bytes of kind, index and count, so the data bounds
    // this loop whatever count says. Bytes after the last item are ignored.
    for (std::int32_t i = 0; i < count; ++i) {
        if (!reader.read_item(items.emplace_back()))
            return {};
    }
    return items;
}

bool config_binary::write(std::vector<config::item> items)
{
    append_le(buffer, counted_strings);
    append_le(buffer, static_cast<std::uint32_t>(items.size()));
    for (const auto& value : items) {
        append_le(buffer, value.kind);
        append_le(buffer, value.index);
        append_string(buffer, value.key);
        switch (value.kind) {
        case config::string_list:
            append_le(buffer, static_cast<std::int32_t>(value.strings.size()));
            for (const auto& text : value.strings)
                append_string(buffer, text);
            break;
        case config::number_list:
            append_le(buffer, static_cast<std::int32_t>(value.numbers.size()));
            for (double number : value.numbers)
                append_le(buffer, number);
            break;
        case config::flag_list:
            append_le(buffer, static_cast<std::int32_t>(value.flags.size()));
            for (bool flag : value.flags)
                append_le(buffer, static_cast<std::int32_t>(flag ? 1 : 0));
            break;
        case config::line_block:
            // The first string is the count itself and is not written as a value: {"2", "x", "y"}
            // writes 2, "x", "y". The empty case is tested because size() - 1 would wrap around.
            append_le(buffer, static_cast<std::int32_t>(value.strings.empty() ? 0 : value.strings.size() - 1));
            for (size_t i = 1; i < value.strings.size(); ++i)
                append_string(buffer, value.strings[i]);
            break;
        default: break;
        }
    }
    return true;
}

} // namespace qlx
