#include "ui/toolkit/HoverTooltipWindow.h"

namespace
{
juce::String restingTipOf (juce::Component& c)
{
    if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() || c.isCurrentlyBlockedByAnotherModalComponent())
        return {};
    if (auto* client = dynamic_cast<juce::TooltipClient*> (&c))
        return client->getTooltip();
    return {};
}
} // namespace

HoverTooltipWindow::HoverTooltipWindow (juce::Component& o) : owner (o)
{
    setAlwaysOnTop (true);
    setOpaque (true);
    // The mouse goes on to what lies below: the tip never takes the hover from its component.
    setInterceptsMouseClicks (false, false);
    owner.addChildComponent (this);
    owner.addMouseListener (this, true);
}

HoverTooltipWindow::~HoverTooltipWindow()
{
    owner.removeMouseListener (this);
}

void HoverTooltipWindow::paint (juce::Graphics& g)
{
    getLookAndFeel().drawTooltip (g, shown, getWidth(), getHeight());
}

void HoverTooltipWindow::mouseEnter (const juce::MouseEvent& e) { hover (e); }

void HoverTooltipWindow::mouseMove (const juce::MouseEvent& e) { hover (e); }

void HoverTooltipWindow::mouseExit (const juce::MouseEvent& e)
{
    if (e.eventComponent == hovered.getComponent())
    {
        hovered = nullptr;
        hide();
    }
}

void HoverTooltipWindow::mouseDown (const juce::MouseEvent&) { hide(); }

void HoverTooltipWindow::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) { hide(); }

void HoverTooltipWindow::hover (const juce::MouseEvent& e)
{
    if (e.eventComponent == nullptr || e.eventComponent == this)
        return;
    const auto sameComponent = e.eventComponent == hovered.getComponent();
    // The framework repeats a move at the same place whenever the layout under the mouse changes
    // (a repaint of a rendering note, say): only a real move starts the rest again.
    const auto moved = ! sameComponent || e.getScreenPosition() != mouseOnScreen;
    mouseOnScreen = e.getScreenPosition();
    const auto tip = restingTipOf (*e.eventComponent);
    hovered = e.eventComponent;
    if (tip.isEmpty())
        hide();
    else if (isVisible())
    {
        // Moving from tip to tip shows the next one at once.
        if (! sameComponent || tip != shown)
            show (tip);
    }
    else if (moved || ! isTimerRunning())
        startTimer (restingMs); // the mouse moved: it rests from now on
}

void HoverTooltipWindow::timerCallback()
{
    stopTimer();
    if (hovered == nullptr)
        return;
    if (const auto tip = restingTipOf (*hovered); tip.isNotEmpty())
        show (tip);
}

void HoverTooltipWindow::show (const juce::String& tip)
{
    shown = tip;
    const auto at = owner.getLocalPoint (nullptr, mouseOnScreen);
    setBounds (getLookAndFeel().getTooltipBounds (tip, at, owner.getLocalBounds()));
    setVisible (true);
    toFront (false);
    repaint();
}

void HoverTooltipWindow::hide()
{
    stopTimer();
    shown.clear();
    setVisible (false);
}
