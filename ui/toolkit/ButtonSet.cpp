/*
 * Lays out buttons side by side and sends each click down one path: clicked picks the wanted
 * state, then setButtonState applies the selection mode and tells the listener. The index ties
 * everything together, since buttons and iconPaints run in parallel and the callbacks capture it,
 * so neither list may be reordered on its own.
 */
#include "ui/toolkit/ButtonSet.h"

#include "appmodel/ApplicationModel.h"
#include "appmodel/StatusBarMessages.h"
#include "ui/toolkit/ThemeColourIds.h"

namespace
{
constexpr float cornerSize = 3.0f;
} // namespace

ButtonSet::ButtonSet (int mode, int width) : selectionMode (mode), buttonWidth (width) {}

ButtonSet::~ButtonSet()
{
    iconPaints.clear();
    for (int i = buttons.size(); --i >= 0;)
        buttons.remove (i);
}

int ButtonSet::addButton (std::function<void (juce::Graphics&)> iconPaint)
{
    iconPaints.add (std::move (iconPaint));
    auto* button = buttons.add (new GraphicalButton (true));
    // The button must not flip itself on a click, because clicked derives the new state from the
    // old one.
    button->setClickingTogglesState (false);
    const auto index = buttons.size() - 1;
    updateButton (index);
    addAndMakeVisible (button);
    resized();
    return index;
}

void ButtonSet::updateButton (int index)
{
    auto* button = buttons[index];
    button->setPaint ([this, index] (juce::Graphics& g, UnaliasingContext* ctx) { paintButton (index, g, *ctx); });
    button->onClick = [this, index] { clicked (index); };
    button->repaint();
}

void ButtonSet::paintButton (int index, juce::Graphics& g, UnaliasingContext& ctx)
{
    auto* button = buttons[index];
    const auto on = button->getToggleState();
    const auto p = ctx.toPhysical (button->getLocalBounds().toFloat());
    const auto left = (int) UnaliasingContext::nearest (p.getX());
    const auto top = (int) UnaliasingContext::nearest (p.getY());
    // The right edge gives up one pixelFactor, which leaves a gap before the next button.
    const auto width = juce::jmax (0, (int) UnaliasingContext::nearest (p.getRight()) - left - ctx.pixelFactor);
    const auto r = ctx.fromPhysical (juce::Rectangle<int> (left, top, width, (int) UnaliasingContext::nearest (p.getBottom()) - top));

    g.setColour (findColour (on ? ThemeColourIds::buttonOn : ThemeColourIds::buttonOff));
    const auto first = index == 0, last = index == buttons.size() - 1;
    if (! first && ! last)
        g.fillRect (r);
    else
    {
        // Corners stay round just at the outer ends of the row: a strip 5 wide, more than the
        // corner radius of 3, squares off the inner side. A lone button is first and last at once
        // and keeps all four round.
        g.fillRoundedRectangle (r, cornerSize);
        const auto strip = juce::jmin (r.getWidth(), 5.0f);
        if (! first)
            g.fillRect (r.withWidth (strip));
        if (! last)
            g.fillRect (r.withLeft (r.getRight() - strip));
    }

    g.setColour (findColour (on ? ThemeColourIds::buttonGlyphOn : ThemeColourIds::buttonGlyphOff));
    iconPaints.getReference (index) (g);
}

void ButtonSet::clicked (int index)
{
    // In exclusive mode a click on the button that is already on asks for true again and ends in
    // setButtonState without a callback; in listener-managed mode it still notifies.
    setButtonState (index, selectionMode == freeSelection ? ! buttons[index]->getToggleState() : true, true);
    buttons[index]->onMouseEnter();
}

void ButtonSet::setButtonState (int index, bool isOn, bool notify)
{
    auto* button = buttons[index];
    if (selectionMode != listenerManaged)
    {
        if (button->getToggleState() == isOn)
            return;
        // The others go off silently, so the listener hears of the newly chosen button alone.
        if (selectionMode == exclusiveSelection && isOn)
            for (auto* other : buttons)
                other->setToggleState (false, juce::dontSendNotification);
    }
    button->setToggleState (isOn, juce::dontSendNotification);
    if (notify && listener != nullptr)
        listener->buttonSetStateChanged (this, index, isOn);
}

void ButtonSet::setButtonEnabled (int index, bool enabled)
{
    buttons[index]->setEnabledAndFaded (enabled);
}

void ButtonSet::setButtonMessage (int index, const juce::String& message, ApplicationModel* model)
{
    NestedObject* sender = model;
    // Translating inside the callback follows a later change of language. This fills the same slot
    // as setButtonMouseEnterCallback, so the later call of the two wins.
    buttons[index]->onMouseEnter = [message, sender] { postStatusBarMessage (sender, juce::translate (message), 0, true); };
}

void ButtonSet::setButtonMouseEnterCallback (int index, std::function<void()> callback)
{
    buttons[index]->onMouseEnter = std::move (callback);
}

void ButtonSet::enablementChanged()
{
    // This overwrites what setButtonEnabled set for single buttons.
    for (auto* button : buttons)
        button->setEnabledAndFaded (isEnabled());
}

void ButtonSet::resized()
{
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setBounds (buttonWidth * i, 0, buttonWidth, getHeight());
}
