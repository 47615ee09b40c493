/*
 * Wraps one typeface and remembers its string widths, glyph layouts and glyph outlines, asking the
 * wrapped one only on a miss. Metrics and edge tables are passed straight through. The keys hold
 * just the text or glyph number, which is enough because each cache serves a single typeface.
 */
#include "ui/toolkit/TypefaceCache.h"

namespace
{
std::string keyOf (const juce::String& text) { return text.toStdString(); }
} // namespace

TypefaceCache::TypefaceCache (juce::Typeface::Ptr wrapped)
    : juce::Typeface (wrapped->getName(), wrapped->getStyle()), wrappedTypeface (std::move (wrapped))
{
}

TypefaceCache::~TypefaceCache() = default;

bool TypefaceCache::isSuitableForFont (const juce::Font& font) const { return wrappedTypeface->isSuitableForFont (font); }
float TypefaceCache::getAscent() const { return wrappedTypeface->getAscent(); }
float TypefaceCache::getDescent() const { return wrappedTypeface->getDescent(); }
float TypefaceCache::getHeightToPointsFactor() const { return wrappedTypeface->getHeightToPointsFactor(); }
bool TypefaceCache::isHinted() const { return wrappedTypeface->isHinted(); }

float TypefaceCache::getStringWidth (const juce::String& text)
{
    const auto key = keyOf (text);
    if (const auto width = stringWidthCache.find (key))
        return *width;
    const auto width = wrappedTypeface->getStringWidth (text);
    stringWidthCache.store (key, width);
    return width;
}

void TypefaceCache::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
{
    const auto key = keyOf (text);
    if (const auto layout = glyphPositionCache.find (key))
    {
        // A hit replaces whatever the caller's arrays held.
        glyphs = layout->glyphs;
        xOffsets = layout->xOffsets;
        return;
    }
    wrappedTypeface->getGlyphPositions (text, glyphs, xOffsets);
    glyphPositionCache.store (key, { glyphs, xOffsets });
}

bool TypefaceCache::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    if (const auto outline = glyphOutlineCache.find (glyphNumber))
    {
        path = *outline;
        return true;
    }
    // Glyphs without an outline are asked again next time.
    if (! wrappedTypeface->getOutlineForGlyph (glyphNumber, path))
        return false;
    glyphOutlineCache.store (glyphNumber, path);
    return true;
}

juce::EdgeTable* TypefaceCache::getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight)
{
    // Not cached: the result also depends on the transform and height, so a glyph number alone
    // could not identify it.
    return wrappedTypeface->getEdgeTableForGlyph (glyphNumber, transform, fontHeight);
}
