// The document's unit of musical time: a quarter note is 705,600,000 blicks, a number that
// every common tuplet and sample rate divides.
#pragma once

#include <cstdint>

namespace Blicks
{
constexpr int64_t perQuarter = 705600000;
constexpr int64_t perWhole = 2822400000;
} // namespace Blicks
