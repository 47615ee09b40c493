// The icon badges of the modal dialog: band and glyph colour ids and our own vector glyphs.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace DialogIcons
{
struct Icon
{
    int bandColourId;
    int glyphColourId;
    float height; // of the 15-px-wide glyph box
    juce::Path glyph;
};

// Nothing for icon types without a band (0, 3 and unknown values).
std::optional<Icon> forType (int iconType);
} // namespace DialogIcons
