/*
 * Splits and joins text, converts numbers, and reads and writes whole files. Tables are built from
 * the smaller steps: split_table cuts lines and then fields, and join_table joins each row in
 * turn. Text is treated as plain bytes except in split_utf8, where utfcpp finds the character
 * boundaries. File functions report failure through their result, not by an exception of their
 * own, and the path functions work on the string alone without touching the disk.
 */
#include "engine/language/strutil.h"

#include <charconv>
#include <locale.h>
#include <stdlib.h>
#include <fstream>
#include <iostream>
#include <iterator>

#include <utf8.h>

namespace strutil {

std::string join(const std::vector<std::string>& parts, char separator)
{
    std::string result;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The index decides, not the length of the result, so empty parts keep their separators:
        // "" and "a" joined by ',' give ",a".
        if (i > 0 && separator != '\0')
            result += separator;
        result += parts[i];
    }
    return result;
}

std::string join_table(const table& rows, char separator, bool crlf)
{
    std::string result;
    for (const auto& row : rows) {
        result += join(row, separator);
        result += crlf ? "\r\n" : "\n";
    }
    return result;
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> fields;
    // Without this the loop would return one empty field. Otherwise there is one field more than
    // separators: "a,,b," gives "a", "", "b" and "".
    if (text.empty())
        return fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string::npos) {
            fields.push_back(text.substr(start));
            return fields;
        }
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::vector<std::string> split_lines(std::string text, bool drop_trailing_empty)
{
    // With a closing '\n' in place the search below cannot fail. An empty text thus becomes one
    // empty line, and "a\n" stays a single line.
    if (text.empty() || text.back() != '\n')
        text += '\n';
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    if (drop_trailing_empty)
        while (!lines.empty() && lines.back().empty())
            lines.pop_back();
    return lines;
}

// An empty line between others becomes a row without fields, so row numbers still match line
// numbers.
table split_table(const std::string& text, char separator, bool drop_trailing_empty)
{
    table rows;
    for (const auto& line : split_lines(text, drop_trailing_empty))
        rows.push_back(split(line, separator));
    return rows;
}

std::vector<std::string> split_utf8(const std::string& text, bool stop_at_invalid)
{
    std::vector<std::string> characters;
    auto it = text.begin();
    while (it != text.end()) {
        const auto start = it;
        try {
            // Moves the iterator past one whole character, so start and it enclose exactly its
            // bytes.
            utf8::next(it, text.end());
        } catch (const utf8::invalid_utf8&) {
            if (stop_at_invalid)
                return characters;
            throw;
        }
        characters.emplace_back(start, it);
    }
    return characters;
}

std::string to_lower(std::string text)
{
    // Bytes of multi-byte UTF-8 characters are all 0x80 or above and never match, so the text
    // stays valid UTF-8.
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string to_string(double value)
{
    // The longest finite result, such as -1.797693e+308, takes 14 characters, so the conversion
    // cannot run out of room.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 6);
    return std::string(buffer, result.ptr);
}

namespace {

// The C locale, whatever the process's current locale says about decimal points.
locale_t c_locale()
{
    // Created on the first call and kept for the life of the process; initialisation of a function
    // static is thread-safe.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return locale;
}

} // namespace

// Values outside 32 bits wrap: "4294967297" gives 1, and a number beyond 64 bits saturates at the
// largest long and comes out as -1.
std::int32_t parse_int32(const std::string& text)
{
    // strtol reads a 64-bit long here (saturating); the value is then cut to 32 bits.
    return static_cast<std::int32_t>(strtol_l(text.c_str(), nullptr, 10, c_locale()));
}

double parse_double(const std::string& text)
{
    return strtod_l(text.c_str(), nullptr, c_locale());
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // The caller cannot tell a file that fails to open from an empty one.
    if (!in)
        return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_file(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out << text;
    // Writes may still sit in the stream's buffer, so the flush must come before the state is
    // tested. Opening has already emptied the old file, even if writing then fails.
    return static_cast<bool>(out.flush());
}

bool write_binary_file(const std::string& path, const char* data, std::int32_t length)
{
    // Tested before opening, so that a bad length leaves an existing file untouched.
    if (length < 0)
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(data, length);
    return static_cast<bool>(out.flush());
}

namespace {

std::size_t last_separator(const std::string& path)
{
    return path.find_last_of("/\\");
}

} // namespace

std::string get_extension(const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return {};
    const std::size_t separator = last_separator(path);
    // A dot before the last separator belongs to a folder: "a.b/c" has no extension, while
    // "a/b.tar.gz" gives "gz".
    if (separator != std::string::npos && separator > dot)
        return {};
    return path.substr(dot + 1);
}

std::string remove_extension(std::string path)
{
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return path;
    const std::size_t separator = last_separator(path);
    if (separator != std::string::npos && separator > dot)
        return path;
    path.erase(dot);
    return path;
}

std::string get_directory(const std::string& path)
{
    const std::size_t separator = last_separator(path);
    // A separator at position 0 counts as none: "/x" has an empty directory, and get_filename
    // returns "/x" whole.
    if (separator == std::string::npos || separator == 0)
        return {};
    return path.substr(0, separator);
}

std::string get_filename(std::string path)
{
    const std::size_t separator = last_separator(path);
    if (separator == std::string::npos || separator == 0)
        return path;
    return path.substr(separator + 1);
}

void print(const std::vector<std::string>& parts)
{
    std::cout << join(parts, ' ') << std::endl;
}

void print_table(const table& rows)
{
    std::cout << "Table of length " << rows.size() << std::endl;
    for (std::size_t i = 0; i < rows.size(); ++i)
        std::cout << i << '\t' << join(rows[i], '\t') << std::endl;
}

} // namespace strutil
