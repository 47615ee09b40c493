/*
 * Draws five small button icons at fixed pixel coordinates in whatever colour the graphics context
 * already holds, two of them by fitting a cubic curve into a box and two by setting a shared cross
 * beside a digit built from bars.
 */
#include "ui/trackeditor/ParameterPanelIcons.h"

namespace
{
// A cubic curve scaled to fill a box, control points included, without keeping proportions.
void strokeCurveInto (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, juce::Point<float> c, juce::Point<float> d,
                      juce::Rectangle<float> box)
{
    juce::Path curve;
    curve.startNewSubPath (a);
    curve.cubicTo (b, c, d);
    const auto bounds = juce::Rectangle<float>::findAreaContainingPoints (std::array { a, b, c, d }.data(), 4);
    // Three matching corners fix scale and offset, so the points must span a nonzero width and
    // height. Stroking after the transform keeps the line one pixel thick despite the uneven
    // scaling.
    curve.applyTransform (juce::AffineTransform::fromTargetPoints (bounds.getTopLeft(), box.getTopLeft(), bounds.getTopRight(), box.getTopRight(),
                                                                   bounds.getBottomLeft(), box.getBottomLeft()));
    g.strokePath (curve, juce::PathStrokeType (1.0f));
}

void magnificationCross (juce::Graphics& g, float dx)
{
    juce::Path cross;
    cross.addLineSegment ({ 6.0f + dx, 6.0f, 11.0f + dx, 11.0f }, 1.0f);
    cross.addLineSegment ({ 6.0f + dx, 11.0f, 11.0f + dx, 6.0f }, 1.0f);
    g.fillPath (cross);
}
} // namespace

namespace ParameterPanelIcons
{
void linear (juce::Graphics& g)
{
    g.drawLine (6.0f, 6.0f, 11.0f, 11.0f, 1.0f);
    g.drawLine (17.0f, 6.0f, 12.0f, 11.0f, 1.0f);
    g.fillRect (10, 9, 3, 3);
}

void cosine (juce::Graphics& g)
{
    // The points span 200 by 100 units, so the curve runs from (7, 11) to (17, 5), with both ends
    // inside the squares.
    strokeCurveInto (g, { 250, 250 }, { 350, 250 }, { 350, 150 }, { 450, 150 }, { 7, 5, 10, 6 });
    g.fillRect (5, 9, 3, 3);
    g.fillRect (15, 4, 3, 3);
}

void adaptiveSpline (juce::Graphics& g)
{
    // Control points count in the fit, so the arch peaks near y 4.6 and not at the box's top edge.
    strokeCurveInto (g, { 250, 300 }, { 300, 200 }, { 350, 100 }, { 550, 300 }, { 5, 0, 12, 11 });
    g.fillRect (5, 6, 3, 3);
    g.fillRect (12, 6, 3, 3);
}

void magnifyTwice (juce::Graphics& g)
{
    magnificationCross (g, 0.0f);
    g.fillRect (14, 4, 5, 1);
    g.fillRect (18, 4, 1, 4);
    g.fillRect (14, 7, 5, 1);
    g.fillRect (14, 8, 1, 4);
    g.fillRect (14, 11, 5, 1);
}

void magnifyFourTimes (juce::Graphics& g)
{
    // One pixel to the left, because this digit starts at 13 instead of 14; the gap stays the
    // same.
    magnificationCross (g, -1.0f);
    g.fillRect (13, 8, 5, 1);
    g.fillRect (13, 4, 1, 4);
    g.fillRect (17, 4, 1, 8);
}
} // namespace ParameterPanelIcons
