/*
 * Derives a transform from a component's logical coordinates to window pixels, and its inverse,
 * then rounds positions in pixel space and maps them back for painting. The constructor reads
 * position, window size and scale once, so an instance kept past a move, resize or change of
 * display would snap to outdated pixels.
 */
#include "ui/toolkit/UnaliasingContext.h"

#include <juce_opengl/juce_opengl.h>

#include <cmath>

namespace
{
// Sorts the corners on each axis, so swapped corners still give a rectangle without negative size.
juce::Rectangle<float> boundingBox (juce::Point<float> a, juce::Point<float> b)
{
    return juce::Rectangle<float>::leftTopRightBottom (juce::jmin (a.x, b.x), juce::jmin (a.y, b.y),
                                                       juce::jmax (a.x, b.x), juce::jmax (a.y, b.y));
}

float nearestF (double v) { return (float) UnaliasingContext::nearest (v); }
} // namespace

UnaliasingContext::UnaliasingContext (const juce::Component& component)
{
    const auto* top = component.getTopLevelComponent();
    const auto* peer = top->getPeer();
    const auto topBounds = top->getLocalBounds();
    const auto w = (double) topBounds.getWidth();
    const auto h = (double) topBounds.getHeight();

    origin = top->getLocalPoint (&component, juce::Point<int>()).toFloat();
    localBounds = component.getLocalBounds();

    // Without a window the scale stays 1.
    if (peer != nullptr)
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (top->getScreenBounds()))
            scale = (float) display->scale;

    double sx = 1.0, sy = 1.0;
    if (juce::OpenGLContext::getContextAttachedTo (const_cast<juce::Component&> (*top)) != nullptr && w > 0 && h > 0)
    {
        // The whole top-level component covers a whole number of physical pixels.
        sx = std::ceil (scale * w) / w;
        // For example, a width of 101 at scale 1.5 covers ceil (151.5) = 152 pixels, so sx is 152
        // / 101, slightly more than 1.5. The size test in the condition prevents a division by
        // zero.
        sy = std::ceil (scale * h) / h;
    }
    else if (peer != nullptr && w > 0 && h > 0)
    {
        const auto peerBounds = peer->getBounds();
        const auto p = peer->getPlatformScaleFactor();
        sx = peerBounds.getWidth() * p / w;
        sy = peerBounds.getHeight() * p / h;
    }

    // Ties go to even: 1.25 gives 1, while 1.5 and 2.5 both give 2.
    pixelFactor = (int) nearest (scale);
    // The translation applies before the scaling, so the origin is scaled too: with origin 10 and
    // factor 2, x = 3 lands on pixel 26.
    toPhysicalTransform = juce::AffineTransform::translation (origin).scaled ((float) sx, (float) sy);
    fromPhysicalTransform = toPhysicalTransform.inverted();
}

juce::Rectangle<float> UnaliasingContext::toPhysical (juce::Rectangle<float> r) const
{
    // Two opposite corners suffice because the transform only translates and scales.
    return boundingBox (toPhysical (r.getTopLeft()), toPhysical (r.getBottomRight()));
}

juce::Point<float> UnaliasingContext::toPhysical (juce::Point<float> p) const
{
    return p.transformedBy (toPhysicalTransform);
}

juce::Rectangle<float> UnaliasingContext::fromPhysical (juce::Rectangle<int> r) const
{
    return fromPhysicalCorners (juce::Point<int> (r.getX(), r.getY()).toFloat(),
                                juce::Point<int> (r.getX() + r.getWidth(), r.getY() + r.getHeight()).toFloat());
}

juce::Point<float> UnaliasingContext::fromPhysical (juce::Point<int> p) const
{
    return fromPhysical (p.toFloat());
}

juce::Point<float> UnaliasingContext::fromPhysical (juce::Point<float> p) const
{
    return p.transformedBy (fromPhysicalTransform);
}

juce::Rectangle<float> UnaliasingContext::fromPhysicalCorners (juce::Point<float> a, juce::Point<float> b) const
{
    return boundingBox (fromPhysical (a), fromPhysical (b));
}

juce::Point<float> UnaliasingContext::snapPoint (juce::Point<float> p) const
{
    const auto q = toPhysical (p);
    return fromPhysical (juce::Point<float> (nearestF (q.x), nearestF (q.y)));
}

juce::Rectangle<float> UnaliasingContext::snapRectangle (juce::Rectangle<float> r, bool expandVertically) const
{
    const auto a = toPhysical (r.getTopLeft());
    const auto b = toPhysical (r.getBottomRight());
    float left, top, right, bottom;
    if (expandVertically)
    {
        // std::round takes halves away from zero, unlike nearestF: 2.5 becomes 3 here but 2 in the
        // other branch. Vertically, 10.2 to 12.1 grows to 10 to 13.
        left = std::round (a.x);
        right = std::round (b.x);
        top = std::floor (a.y);
        bottom = std::ceil (b.y);
    }
    else
    {
        left = nearestF (a.x);
        right = nearestF (b.x);
        top = nearestF (a.y);
        bottom = nearestF (b.y);
    }
    return fromPhysicalCorners ({ left, top }, { right, bottom });
}

juce::Rectangle<float> UnaliasingContext::verticalLine (float x, float y, float length) const
{
    const auto p = toPhysical (juce::Rectangle<float> (x, y, 1.0f, length));
    const auto left = nearestF (p.getX());
    const auto top = nearestF (p.getY());
    const auto bottom = nearestF (p.getY() + p.getHeight());
    // The width is added after snapping, so lines are equally thick wherever x falls: a left edge
    // at 10.4 with pixelFactor 2 covers 10 to 12. Rounding both edges separately could vary it.
    return fromPhysicalCorners ({ left, top }, { left + (float) juce::jmax (pixelFactor, 0), bottom });
}

juce::Rectangle<float> UnaliasingContext::horizontalLine (bool below, float x, float y, float length) const
{
    const auto p = toPhysical (juce::Rectangle<float> (x, y, length, 1.0f));
    const auto left = (int) nearest (p.getX());
    const auto right = (int) nearest (p.getX() + p.getWidth());
    const auto row = (int) nearest (p.getY());
    // With row 20 and pixelFactor 2, the line covers rows 20 and 21 below y, or 18 and 19 above
    // it.
    const auto top = below ? row : row - pixelFactor;
    return fromPhysical (juce::Rectangle<int> (left, top, right - left, pixelFactor));
}

juce::Rectangle<float> UnaliasingContext::getSnappedLocalBounds() const
{
    // Snaps the corners as window positions rather than the size, so the result may start slightly
    // off (0, 0) in local coordinates.
    const auto a = toPhysical (localBounds.getTopLeft().toFloat());
    const auto b = toPhysical (localBounds.getBottomRight().toFloat());
    return fromPhysicalCorners ({ nearestF (a.x), nearestF (a.y) }, { nearestF (b.x), nearestF (b.y) });
}
