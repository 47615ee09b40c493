#include "ui/arrangement/PlayheadCursor.h"

#include "ui/arrangement/ArrangementColourIds.h"
#include "ui/toolkit/UnaliasingContext.h"

// The component spans the parent's width at the cursor's height and stays put while the playhead
// moves: moving a shown component asks the window whether it is minimised, a round trip to the
// display server on every step. A step repaints the old and the new strip alone.
void PlayheadCursor::setPosition (int x, int y, int newHalfWidth, int height)
{
    const juce::Rectangle<int> moved (x - newHalfWidth, y, 2 * newHalfWidth + 1, juce::jmax (height, 0));
    const juce::Rectangle<int> span (0, moved.getY(), getParentWidth(), moved.getHeight());
    if (moved == cursor && span == getBounds())
        return;
    if (span != getBounds())
    {
        cursor = moved;
        halfWidth = newHalfWidth;
        setBounds (span);
        repaint();
        return;
    }
    repaint (cursor - getPosition());
    cursor = moved;
    halfWidth = newHalfWidth;
    repaint (cursor - getPosition());
}

void PlayheadCursor::paint (juce::Graphics& g)
{
    const auto local = cursor - getPosition();
    if (! g.reduceClipRegion (local))
        return;
    const UnaliasingContext pixels (*this);
    const auto left = (float) local.getX(), top = (float) local.getY(), half = (float) halfWidth;
    g.setColour (findColour (ArrangementColourIds::playhead));
    g.fillRect (pixels.verticalLine (left + half, top + half, (float) (local.getHeight() - halfWidth)));
    const auto topLeft = pixels.snapPoint ({ left, top });
    const auto topRight = pixels.snapPoint ({ left + (float) local.getWidth(), top });
    juce::Path head;
    head.startNewSubPath (topLeft);
    head.lineTo (topRight);
    head.lineTo (left + half + 1.0f, top + half);
    head.lineTo (left + half, top + half);
    head.closeSubPath();
    g.fillPath (head);
}
