#include "ui/arrangement/PlayheadCursor.h"

#include "ui/arrangement/ArrangementColourIds.h"
#include "ui/toolkit/UnaliasingContext.h"

void PlayheadCursor::setPosition (int x, int y, int newHalfWidth, int height)
{
    halfWidth = newHalfWidth;
    setBounds (x - halfWidth, y, 2 * halfWidth + 1, height);
}

void PlayheadCursor::paint (juce::Graphics& g)
{
    const UnaliasingContext pixels (*this);
    g.setColour (findColour (ArrangementColourIds::playhead));
    g.fillRect (pixels.verticalLine ((float) halfWidth, (float) halfWidth, (float) (getHeight() - halfWidth)));
    const auto topLeft = pixels.snapPoint ({ 0.0f, 0.0f });
    const auto topRight = pixels.snapPoint ({ (float) getWidth(), 0.0f });
    juce::Path head;
    head.startNewSubPath (topLeft);
    head.lineTo (topRight);
    head.lineTo ((float) halfWidth + 1.0f, (float) halfWidth);
    head.lineTo ((float) halfWidth, (float) halfWidth);
    head.closeSubPath();
    g.fillPath (head);
}
