/*
 * Loads and saves rule sets in a binary and a text form. The binary form is a magic number and a
 * rule count, then for each rule its weight, one pattern length and the tokens of both patterns,
 * each behind a 16-bit length. The text form has one rule per line, with target, candidate and
 * weight separated by bars. Both readers build a rule apart and append it only once it is
 * complete.
 */
#include "engine/language/strutil.h"
#include "engine/synth/types/split_string.h"
#include "engine/voicedb/types/byte_cursor.h"
#include "engine/voicedb/types/ruleset.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace qlx {
namespace {

constexpr std::uint32_t ruleset_magic = 0xFDFD;
// The largest length the signed 16-bit prefix can hold.
constexpr size_t longest_token = 32767;

bool read_tokens(byte_cursor& cursor, std::int32_t count, std::vector<std::string>& tokens)
{
    for (std::int32_t i = 0; i < count; ++i) {
        std::int16_t length = 0;
        // A length of 0 or below counts as damage, which is why writable_tokens refuses empty
        // tokens.
        if (!cursor.read(length) || length <= 0 || !cursor.read_bytes(length, tokens.emplace_back()))
            return false;
    }
    return true;
}

bool writable_tokens(const std::vector<std::string>& tokens)
{
    for (const auto& token : tokens) {
        if (token.empty() || token.size() > longest_token)
            return false;
    }
    return true;
}

void append_tokens(std::string& out, const std::vector<std::string>& tokens)
{
    for (const auto& token : tokens) {
        append_le(out, static_cast<std::int16_t>(token.size()));
        out += token;
    }
}

} // namespace

bool ruleset_binary::read(ruleset& rules, const void* data, int size)
{
    byte_cursor cursor(data, size);
    std::uint32_t magic = 0;
    std::int32_t count = 0;
    if (!cursor.read(magic) || !cursor.read(count) || magic != ruleset_magic)
        return false;
    for (std::int32_t i = 0; i < count; ++i) {
        ruleset::rule r;
        std::int32_t n = 0;
        // One count serves both patterns, so write has to refuse a rule whose patterns differ in
        // length.
        if (!cursor.read(r.weight) || !cursor.read(n) || !read_tokens(cursor, n, r.target) ||
            !read_tokens(cursor, n, r.candidate))
            return false;
        rules.rules.push_back(std::move(r));
    }
    return true;
}

bool ruleset_binary::write(const ruleset& rules)
{
    append_le(buffer, ruleset_magic);
    append_le(buffer, static_cast<std::int32_t>(rules.rules.size()));
    for (const auto& r : rules.rules) {
        // By now the header and the earlier rules are in the buffer, so after false its contents
        // are not a complete file.
        if (r.target.size() != r.candidate.size() || !writable_tokens(r.target) || !writable_tokens(r.candidate))
            return false;
        append_le(buffer, r.weight);
        append_le(buffer, static_cast<std::int32_t>(r.target.size()));
        append_tokens(buffer, r.target);
        append_tokens(buffer, r.candidate);
    }
    return true;
}

bool ruleset_text::parse_rule(ruleset::rule& parsed, const std::string& line)
{
    const auto fields = strutil::split(line, '|');
    // Fields after the third are ignored.
    if (fields.size() < 3)
        return false;
    parsed.target = split_string(fields[0], ' ');
    parsed.candidate = split_string(fields[1], ' ');
    parsed.weight = strutil::parse_double(fields[2]);
    return true;
}

bool ruleset_text::read(ruleset& rules, const void* data, int size)
{
    const std::string text(static_cast<const char*>(data), size > 0 ? static_cast<size_t>(size) : 0);
    for (const auto& line : strutil::split_lines(text, false)) {
        ruleset::rule r;
        if (!parse_rule(r, line))
            return false;
        // A zero weight would leave the cost as it is yet still end the search in ruleset::apply,
        // and NaN would spoil the cost, so such rules are skipped without failing the read.
        if (r.weight != 0.0 && !std::isnan(r.weight))
            rules.rules.push_back(std::move(r));
    }
    return true;
}

bool ruleset_text::write(const ruleset& rules)
{
    std::vector<std::string> lines;
    for (const auto& r : rules.rules) {
        // Wide enough for the largest double, which "%f" prints with 309 digits before the point.
        char weight[512];
        std::snprintf(weight, sizeof weight, "%f", r.weight);
        lines.push_back(strutil::join(r.target, ' ') + " | " + strutil::join(r.candidate, ' ') + " | " + weight);
    }
    // Replaces the buffer, where the binary writer appends to it.
    buffer = strutil::join(lines, '\n');
    return true;
}

} // namespace qlx
