/*
 * Shows a caret two pixels wide and lets its blink timer run only while the owner can take keys;
 * each tick checks again, so the timer also stops itself once a modal component blocks the owner.
 */
#include "ui/toolkit/FocusCaret.h"

namespace
{
constexpr int blinkIntervalMs = 380;
}

FocusCaret::FocusCaret (juce::Component* keyFocusOwner) : juce::CaretComponent (keyFocusOwner), owner (keyFocusOwner) {}

void FocusCaret::setCaretPosition (const juce::Rectangle<int>& characterArea)
{
    const auto shown = shouldBeShown();
    setVisible (shown);
    setBounds (characterArea.withWidth (2));
    // Restarted on each move, so a moving caret stays lit.
    if (shown)
        blink.startTimer (blinkIntervalMs);
    else
        blink.stopTimer();
}

bool FocusCaret::shouldBeShown() const
{
    return owner == nullptr || (owner->hasKeyboardFocus (false) && ! owner->isCurrentlyBlockedByAnotherModalComponent());
}

void FocusCaret::toggle()
{
    if (shouldBeShown())
    {
        // A full blink takes two ticks, 760 ms.
        setVisible (! isVisible());
        return;
    }
    setVisible (false);
    blink.stopTimer();
}
