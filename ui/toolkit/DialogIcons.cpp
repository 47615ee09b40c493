#include "ui/toolkit/DialogIcons.h"

#include "ui/toolkit/ThemeColourIds.h"

namespace
{
juce::Path stroked (const juce::Path& path, float thickness)
{
    juce::Path outline;
    juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (outline, path);
    return outline;
}

// A question mark in a 15 x 22 box; scaled to fit, it also serves the 15 x 15 badge.
juce::Path questionGlyph()
{
    juce::Path hook;
    hook.startNewSubPath (2.5f, 6.0f);
    hook.cubicTo (2.5f, 2.0f, 12.5f, 2.0f, 12.5f, 6.5f);
    hook.cubicTo (12.5f, 10.0f, 7.5f, 10.5f, 7.5f, 14.5f);
    auto glyph = stroked (hook, 2.6f);
    glyph.addEllipse (6.0f, 17.5f, 3.0f, 3.0f);
    return glyph;
}

// An exclamation mark in a 15 x 20 box.
juce::Path warningGlyph()
{
    juce::Path glyph;
    glyph.addRoundedRectangle (6.0f, 1.0f, 3.0f, 12.5f, 1.5f);
    glyph.addEllipse (6.0f, 16.0f, 3.0f, 3.0f);
    return glyph;
}

// A pencil over a line: editing options, in a 15 x 22 box.
juce::Path editGlyph()
{
    juce::Path pencil;
    pencil.startNewSubPath (3.0f, 16.0f);
    pencil.lineTo (12.0f, 5.0f);
    auto glyph = stroked (pencil, 3.0f);
    glyph.addTriangle (1.5f, 19.0f, 1.8f, 15.0f, 4.8f, 17.5f);
    glyph.addRectangle (1.0f, 20.0f, 13.0f, 1.5f);
    return glyph;
}

// A tick in a 15 x 15 box.
juce::Path successGlyph()
{
    juce::Path tick;
    tick.startNewSubPath (1.5f, 8.0f);
    tick.lineTo (5.5f, 12.5f);
    tick.lineTo (13.5f, 2.5f);
    return stroked (tick, 2.6f);
}

} // namespace

std::optional<DialogIcons::Icon> DialogIcons::forType (int iconType)
{
    using namespace ThemeColourIds;
    switch (iconType)
    {
        case 1: return Icon { dialogQuestionBand, dialogQuestionGlyph, 22.0f, questionGlyph() };
        case 2: return Icon { dialogWarningBand, dialogWarningGlyph, 20.0f, warningGlyph() };
        case 4: case 5: case 6: case 7: return Icon { dialogSuccessBand, dialogSuccessGlyph, 22.0f, editGlyph() };
        case 8: return Icon { dialogSuccessBand, dialogSuccessGlyph, 15.0f, successGlyph() };
        case 9: return Icon { dialogQuestionBand, dialogQuestionGlyph, 15.0f, questionGlyph() };
        default: return std::nullopt;
    }
}
