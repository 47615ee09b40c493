#include "engine/pitchapi/dds_settings_text.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace qlx {

namespace {

std::vector<std::string> space_tokens(const std::string& text)
{
    std::vector<std::string> tokens;
    std::string token;
    for (char ch : text) {
        if (ch == ' ') {
            if (!token.empty())
                tokens.push_back(std::move(token));
            token.clear();
        } else {
            token.push_back(ch);
        }
    }
    if (!token.empty())
        tokens.push_back(std::move(token));
    return tokens;
}

// The number at the token's start; empty when there is none or it does not fit a float.
std::optional<float> leading_float(const std::string& token)
{
    const char* begin = token.c_str();
    char* end = nullptr;
    errno = 0;
    const float value = std::strtof(begin, &end);
    if (end == begin || errno == ERANGE)
        return std::nullopt;
    return value;
}

std::optional<std::int32_t> leading_int(const std::string& token)
{
    const char* begin = token.c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE || value < std::numeric_limits<std::int32_t>::min()
        || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

} // namespace

std::optional<f0_dds_settings> parse_dds_settings(const std::string& text)
{
    // Negative values leave a setting as the model file has it; the fourth is always written.
    f0_dds_settings s{-1.0f, -1.0f, -1.0f, 0.0f, -1.0f, -1, -1, -1.0f};
    float* const floats[] = {&s.neutral_strength, &s.u_factor, &s.rap_strength_factor, &s.control_offset,
                             &s.control_scale, nullptr, nullptr, &s.fixed_t};
    std::int32_t* const ints[] = {nullptr, nullptr, nullptr, nullptr, nullptr, &s.lowest_pitch, &s.highest_pitch, nullptr};
    const std::vector<std::string> tokens = space_tokens(text);
    for (std::size_t i = 0; i < tokens.size() && i < std::size(floats); ++i) {
        if (tokens[i] == "_")
            continue;
        if (floats[i] != nullptr) {
            const auto v = leading_float(tokens[i]);
            if (!v)
                return std::nullopt;
            *floats[i] = *v;
        } else {
            // The pitch limits are MIDI notes; a negative one keeps the model's own.
            const auto v = leading_int(tokens[i]);
            if (!v || *v > 127)
                return std::nullopt;
            *ints[i] = *v;
        }
    }
    return s;
}

} // namespace qlx
