#pragma once
// Text, file and UTF-8 helpers shared by the language front end, the voice-database text readers
// and the engine base. Stateless; any thread may call them at once.

#include <cstdint>
#include <string>
#include <vector>

namespace strutil {

using table = std::vector<std::vector<std::string>>;

// Joins parts with the separator between neighbours; '\0' joins without separator.
std::string join(const std::vector<std::string>& parts, char separator);
// Every row joined by separator and followed by "\r\n" (crlf) or "\n".
std::string join_table(const table& rows, char separator, bool crlf);

// Every separator ends a field; an empty text gives no fields.
std::vector<std::string> split(const std::string& text, char separator);
// Lines ending in "\n" or "\r\n"; drop_trailing_empty removes all empty lines at the end.
std::vector<std::string> split_lines(std::string text, bool drop_trailing_empty);
table split_table(const std::string& text, char separator, bool drop_trailing_empty);

// One string per UTF-8 character. Raises utf8::invalid_utf8, utf8::invalid_code_point and
// utf8::not_enough_room; with stop_at_invalid an invalid_utf8 ends the split quietly instead.
std::vector<std::string> split_utf8(const std::string& text, bool stop_at_invalid);

// 'A'..'Z' to 'a'..'z' byte by byte; every other byte is kept.
std::string to_lower(std::string text);

// Scientific notation with six digits after the point (1.500000e+00), whatever the locale.
std::string to_string(double value);

// Locale-independent readings with the C library's rules: leading white space and a sign are
// accepted, reading stops at the first byte that cannot continue the number, no digits give 0.
// parse_int32 saturates like strtol and then cuts the value to 32 bits.
std::int32_t parse_int32(const std::string& text);
double parse_double(const std::string& text);

// The whole file as bytes; empty when it cannot be opened.
std::string read_file(const std::string& path);
bool write_file(const std::string& path, const std::string& text);
bool write_binary_file(const std::string& path, const char* data, std::int32_t length);

std::string get_extension(const std::string& path);
std::string remove_extension(std::string path);
std::string get_directory(const std::string& path);
std::string get_filename(std::string path);

// Diagnostic aids writing to standard output.
void print(const std::vector<std::string>& parts);
void print_table(const table& rows);

} // namespace strutil
