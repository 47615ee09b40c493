// A typeface that wraps the application typeface and remembers recent string widths, glyph
// layouts and glyph outlines, so laying out the same texts at every paint costs a hash look-up.
// Message thread only (all text layout happens there); the caches have no lock.
#pragma once

#include "ui/toolkit/LruCache.h"

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <vector>

class TypefaceCache : public juce::Typeface
{
public:
    explicit TypefaceCache (juce::Typeface::Ptr wrapped);
    ~TypefaceCache() override;

    bool isSuitableForFont (const juce::Font&) const override;
    float getAscent() const override;
    float getDescent() const override;
    float getHeightToPointsFactor() const override;
    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override;
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform&, float fontHeight) override;
    bool isHinted() const override;

    static constexpr size_t stringWidthCapacity = 4096;
    static constexpr size_t glyphPositionCapacity = 4096;
    static constexpr size_t glyphOutlineCapacity = 1024;

private:
    struct GlyphLayout
    {
        juce::Array<int> glyphs;
        juce::Array<float> xOffsets;
    };

    juce::Typeface::Ptr wrappedTypeface;
    LruCache<std::string, float> stringWidthCache { stringWidthCapacity };
    LruCache<std::string, GlyphLayout> glyphPositionCache { glyphPositionCapacity };
    LruCache<int, juce::Path> glyphOutlineCache { glyphOutlineCapacity };
};
