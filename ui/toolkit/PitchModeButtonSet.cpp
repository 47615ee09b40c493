/*
 * Shows three buttons whose on and off states are decided here rather than by the buttons
 * themselves. Each button's paint and click callbacks carry its index back to paintButton and
 * clicked, and the same index picks its label painter, so both arrays must grow together. A click
 * works out the new states, applies them silently through setButtonStates and then tells the
 * listener. The positions from getButtonBounds also place the "Auto" bracket drawn below the first
 * two buttons.
 */
#include "ui/toolkit/PitchModeButtonSet.h"

#include "ui/toolkit/ThemeColourIds.h"

namespace
{
// These values must match the order of the addButton calls in the constructor; they are also the
// indexes passed to the listener.
enum
{
    singButton = 0,
    rapButton = 1,
    manualButton = 2
};

int nearestInt (double v) { return (int) UnaliasingContext::nearest (v); }
} // namespace

PitchModeButtonSet::PitchModeButtonSet()
{
    addButton ("Sing");
    addButton ("Rap");
    addButton ("Manual");
}

PitchModeButtonSet::~PitchModeButtonSet() = default;

// The lower limit of 1 avoids a division by zero while there are no buttons.
double PitchModeButtonSet::getUnitWidth() const { return (getWidth() - 2) / (double) juce::jmax (1, buttons.size()); }

void PitchModeButtonSet::addButton (const juce::String& label)
{
    // Translation happens at each paint, so the stored label stays the untranslated key.
    labelPaints.add ([this, label] (juce::Graphics& g) {
        g.setFont (juce::Font (15.0f));
        g.drawText (juce::translate (label), 0, 0, juce::jmax (0, nearestInt (getUnitWidth() - 2.0)), 23,
                    juce::Justification::centred, true);
    });
    auto* button = buttons.add (new GraphicalButton (true));
    // A click must not flip the state by itself: clicked reads the old states to decide what comes
    // next.
    button->setClickingTogglesState (false);
    updateButton (buttons.size() - 1);
    addAndMakeVisible (button);
    resized();
}

void PitchModeButtonSet::updateButton (int index)
{
    auto* button = buttons[index];
    button->setPaint ([this, index] (juce::Graphics& g, UnaliasingContext* ctx) { paintButton (index, g, *ctx); });
    button->onClick = [this, index] { clicked (index); };
    button->repaint();
}

void PitchModeButtonSet::paintButton (int index, juce::Graphics& g, UnaliasingContext& ctx)
{
    const auto on = buttons[index]->getToggleState();
    const auto r = ctx.getSnappedLocalBounds();
    const auto modeColour = index == singButton ? ThemeColourIds::singingFill : ThemeColourIds::rappingFill;

    g.setColour (findColour (! on ? ThemeColourIds::buttonOff : index == manualButton ? ThemeColourIds::buttonOn : modeColour));
    g.fillRoundedRectangle (r, 3.0f);
    // The inner sides of the joined pair are square.
    const auto strip = juce::jmin (r.getWidth(), 10.0f);
    if (index == singButton)
        g.fillRect (r.withLeft (r.getRight() - strip));
    else if (index == rapButton)
        g.fillRect (r.withWidth (strip));

    if (on)
        g.setColour (findColour (ThemeColourIds::pitchModeActiveLabel));
    else
        g.setColour (findColour (index == manualButton ? ThemeColourIds::buttonGlyphOff : modeColour));
    labelPaints.getReference (index) (g);
}

void PitchModeButtonSet::clicked (int index)
{
    // Manual toggles on its own and keeps the Sing or Rap choice: with Sing on, one click gives
    // Sing plus Manual, and the next gives Sing alone and reports manualModeCancelled. Clicking
    // Sing or Rap selects just that one and switches Manual off.
    const auto sing = buttons[singButton]->getToggleState(), rap = buttons[rapButton]->getToggleState();
    const auto manual = buttons[manualButton]->getToggleState();
    if (index == manualButton)
    {
        setButtonStates (sing, rap, ! manual);
        if (listener != nullptr)
        {
            if (manual)
                listener->manualModeCancelled (this);
            else
                listener->pitchModeSelected (this, manualButton);
        }
    }
    else
    {
        setButtonStates (index == singButton, index == rapButton, false);
        if (listener != nullptr)
            listener->pitchModeSelected (this, index);
    }
    buttons[index]->onMouseEnter();
}

void PitchModeButtonSet::setButtonStates (bool sing, bool rap, bool manual)
{
    // No notification is sent, so callers can mirror a model's state here without the listener
    // being called.
    buttons[singButton]->setToggleState (sing, juce::dontSendNotification);
    buttons[rapButton]->setToggleState (rap, juce::dontSendNotification);
    buttons[manualButton]->setToggleState (manual, juce::dontSendNotification);
    repaint();
}

void PitchModeButtonSet::setButtonEnabled (int index, bool enabled)
{
    buttons[index]->setEnabledAndFaded (enabled);
}

juce::Rectangle<int> PitchModeButtonSet::getButtonBounds (int index) const
{
    // At width 302 the unit is 100: Sing covers 1 to 99, Rap 99 to 197 and Manual 201 to 301,
    // leaving a 4 px gap after the joined pair.
    const auto u = getUnitWidth();
    if (index < manualButton)
        return { nearestInt (index * (u - 2.0) + 1.0), 4, juce::jmax (0, nearestInt (u - 2.0)), 24 };
    return { nearestInt (2.0 * u + 1.0), 4, juce::jmax (0, nearestInt (u)), 24 };
}

void PitchModeButtonSet::resized()
{
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setBounds (getButtonBounds (i));
}

void PitchModeButtonSet::enablementChanged()
{
    // Overwrites states set through setButtonEnabled, so single buttons must be disabled after the
    // whole set is enabled.
    for (auto* button : buttons)
        button->setEnabledAndFaded (isEnabled());
}

void PitchModeButtonSet::paintOverChildren (juce::Graphics& g)
{
    if (buttons.size() < 2)
        return;
    const auto pair = getButtonBounds (singButton).getUnion (getButtonBounds (rapButton));
    const auto b = pair.getBottom();
    const juce::Font font (15.0f);
    g.setFont (font);
    g.setColour (findColour (ThemeColourIds::buttonGlyphOff));
    g.drawText ("Auto", pair.getX(), b + 4, pair.getWidth(), 16, juce::Justification::centred, true);

    const auto tw = font.getStringWidth ("Auto");
    // Cuts the text's area plus 2 px on each side out of the clip, so the line drawn next breaks
    // around "Auto". The text must be drawn before this, or it would be clipped away too.
    g.excludeClipRegion ({ pair.getX() + (pair.getWidth() - (tw + 4)) / 2, b + 4, tw + 4, 16 });
    const UnaliasingContext ctx (*this);
    g.fillRect (ctx.horizontalLine (true, (float) pair.getX(), (float) (b + 12), (float) pair.getWidth()));
}
