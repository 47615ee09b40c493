#pragma once
// The text form of a distilled pitch generator's eight sampling settings, as a voice container
// stores them: tokens separated by spaces, "_" or a missing token keeping the generator's own
// value (except the fourth, which then becomes 0).

#include "engine/generators/pitch/f0_generator_dds.h"

#include <optional>
#include <string>

namespace qlx {

// Empty when a token is neither "_" nor a number that fits its setting; trailing characters
// after a number are ignored, as are tokens beyond the eighth.
std::optional<f0_dds_settings> parse_dds_settings(const std::string& text);

} // namespace qlx
