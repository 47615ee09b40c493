/*
 * Serves small pictures, drawn or parsed in code, by integer id through three routes: raster
 * images, SVG drawings and paint functions. The first two look in a map, create on a miss and
 * store only a valid result, so an id that yields nothing is tried again at its next request.
 * Paint functions hold no state and bypass the maps.
 */
#include "ui/toolkit/UIResourceManager.h"

JUCE_IMPLEMENT_SINGLETON (UIResourceManager)

namespace
{
const juce::String folderSvg =
    R"(<svg version="1.1" width="16" height="16" viewBox="0 0 16 16">)"
    R"(<path fill="#000000" d="M13 15l3-8h-13l-3 8zM2 6l-2 9v-13h4.5l2 2h6.5v2z"/></svg>)";

const juce::String curveSvg =
    R"(<svg width="14" height="12" viewBox="0 0 14 12" fill="none" xmlns="http://www.w3.org/2000/svg">)"
    R"(<rect x="3" y="2" width="2" height="2" stroke="#AFDC54"/>)"
    R"(<rect x="9" y="8" width="2" height="2" stroke="#AFDC54"/>)"
    R"(<path opacity="0.7" stroke="#9FC257" d="M1 7.5C1 6 2.5 3 4 3C5.5 3 6.625 5.14286 7 6C7.375 6.85714 8.5 9 10 9C11.5 9 13 6.53571 13 5.25"/>)"
    R"(</svg>)";

void multiEditIcon (juce::Graphics& g)
{
    // The integer is the fixed coordinate, the floats are the ends along the line: y = 9 from x =
    // 4 to 13 here, x = 9 for the vertical line below.
    g.drawHorizontalLine (9, 4.0f, 13.0f);
    g.drawLine (9.0f, 4.0f, 16.0f, 10.0f, 1.0f);
    g.drawVerticalLine (9, 11.0f, 16.0f);
    g.drawLine (12.0f, 10.0f, 9.0f, 12.0f, 1.0f);
}

void freehandIcon (juce::Graphics& g)
{
    // The body stays an open path: its missing side, between (10, 11) and (8, 9), is supplied by
    // the closing edge of the tip.
    juce::Path body;
    body.startNewSubPath (8.0f, 9.0f);
    body.lineTo (14.0f, 4.0f);
    body.lineTo (15.5f, 4.5f);
    body.lineTo (16.0f, 6.0f);
    body.lineTo (10.0f, 11.0f);
    juce::Path tip;
    tip.startNewSubPath (10.0f, 11.0f);
    tip.lineTo (8.0f, 12.0f);
    tip.lineTo (7.0f, 11.0f);
    tip.lineTo (8.0f, 9.0f);
    tip.closeSubPath();
    g.strokePath (body, juce::PathStrokeType (1.0f));
    g.strokePath (tip, juce::PathStrokeType (1.0f));
    g.fillPath (tip);
}

void lineIcon (juce::Graphics& g)
{
    g.drawHorizontalLine (8, 8.0f, 12.0f);
    g.drawHorizontalLine (14, 5.0f, 12.0f);
    g.drawVerticalLine (11, 5.0f, 8.0f);
    g.drawVerticalLine (11, 15.0f, 18.0f);
    g.drawLine (8.0f, 8.0f, 15.0f, 5.0f, 1.0f);
    g.fillRect (7, 7, 3, 3);
    g.fillRect (13, 4, 3, 3);
}
} // namespace

UIResourceManager::UIResourceManager() = default;

// DeletedAtShutdown can delete the object without going through the singleton's own delete call,
// so the static pointer is cleared here and cannot dangle.
UIResourceManager::~UIResourceManager() { clearSingletonInstance(); }

juce::Image UIResourceManager::getImage (int id)
{
    if (const auto found = images.find (id); found != images.end())
        return found->second;
    auto image = createImage (id);
    if (image.isValid())
        images[id] = image;
    return image;
}

juce::Image UIResourceManager::createImage (int id)
{
    if (id != noteGroupDragImage && id != noteGroupDropImage)
        return {};

    // The last argument clears the pixels, which leaves the corners outside the rounded rectangle
    // transparent.
    juce::Image image (juce::Image::ARGB, 48, 48, true);
    juce::Graphics g (image);
    g.setColour (juce::Colour (0x80979797));
    g.fillRoundedRectangle (0.0f, 0.0f, 48.0f, 48.0f, 4.0f);
    if (id == noteGroupDragImage)
    {
        g.setColour (juce::Colour (0xFF979797));
        g.fillRect (11, 16, 15, 4);
        g.fillRect (17, 24, 15, 4);
        g.fillRect (23, 32, 15, 4);
        return image;
    }

    // The bars are those of the drag image moved by (-2, +4), e.g. (11, 16) becomes (9, 20). The
    // shifted plus covers x 24 to 40 and y 8 to 24 without overlapping them, so the translucent
    // blue stays even.
    g.setColour (juce::Colour (0xA042A2C8));
    g.fillRect (9, 20, 15, 4);
    g.fillRect (15, 28, 15, 4);
    g.fillRect (21, 36, 15, 4);
    juce::Path plus;
    const float points[][2] = { { 26, 11 }, { 32, 11 }, { 32, 5 }, { 36, 5 }, { 36, 11 }, { 42, 11 },
                                { 42, 15 }, { 36, 15 }, { 36, 21 }, { 32, 21 }, { 32, 15 }, { 26, 15 } };
    plus.startNewSubPath (points[0][0], points[0][1]);
    for (size_t i = 1; i < std::size (points); ++i)
        plus.lineTo (points[i][0], points[i][1]);
    plus.closeSubPath();
    g.fillPath (plus, juce::AffineTransform::translation (-2.0f, 3.0f));
    return image;
}

std::unique_ptr<juce::Drawable> UIResourceManager::getDrawable (int id)
{
    if (const auto found = drawables.find (id); found != drawables.end())
        return found->second->createCopy();
    if (id != folderDrawing && id != curveDrawing)
        return nullptr;

    // The id check above must come first, because here every id other than folderDrawing selects
    // the curve.
    const auto xml = juce::XmlDocument::parse (id == folderDrawing ? folderSvg : curveSvg);
    if (xml == nullptr)
        return nullptr;
    auto drawable = juce::Drawable::createFromSVG (*xml);
    if (drawable == nullptr)
        return nullptr;
    drawables[id] = drawable->createCopy();
    return drawable;
}

std::function<void (juce::Graphics&)> UIResourceManager::getPaintFunction (int id)
{
    switch (id)
    {
        case multiEditToolIcon: return multiEditIcon;
        case freehandToolIcon: return freehandIcon;
        case lineToolIcon: return lineIcon;
        // An empty lambda rather than an empty std::function, which would throw when called.
        default: return [] (juce::Graphics&) {};
    }
}
