/*
 * Draws a slider with a label, a value text and texts at both ends, and lets the user type a value
 * after a double click. The double click fills and shows a hidden editor; Return or a lost focus
 * passes the typed text to storeTypedValue, while Escape or disabling the slider drops it, all
 * through finishTextEdit. The insets measured from the side texts set where the painted track
 * starts and ends.
 */
#include "ui/toolkit/LabelValueSlider.h"

#include "formats/NumberText.h"
#include "ui/toolkit/ThemeColourIds.h"

namespace
{
juce::Font sideTextFont() { return juce::Font (16.0f); }
} // namespace

LabelValueSlider::LabelValueSlider (const juce::String& labelText, const juce::String& unit, const juce::String& format,
                                    const juce::String& left, const juce::String& right, double min, double max,
                                    double step, double initialValue)
    : SliderBase (unit, format, min, max, step, initialValue), label (labelText), leftText (left), rightText (right),
      referenceValue (initialValue)
{
    setUpValueEditor();
}

LabelValueSlider::LabelValueSlider (const juce::String& labelText, std::function<juce::String (double)> toText,
                                    const juce::String& left, const juce::String& right, double min, double max,
                                    double step, double initialValue)
    : SliderBase (std::move (toText), min, max, step, initialValue), label (labelText), leftText (left),
      rightText (right), referenceValue (initialValue)
{
    setUpValueEditor();
}

LabelValueSlider::~LabelValueSlider() = default;

void LabelValueSlider::setUpValueEditor()
{
    // Added without being shown: the editor stays hidden until a double click.
    addChildComponent (valueEditor);
    valueEditor.setJustification (juce::Justification::centredRight);
    // At most 12 characters, and no letters, so a number with an exponent cannot be typed.
    valueEditor.setInputRestrictions (12, "+-0123456789.");
    valueEditor.setReturnKeyStartsNewLine (false);
    valueEditor.addListener (this);
}

void LabelValueSlider::setLabel (const juce::String& newLabel) { label = newLabel; repaint(); }
void LabelValueSlider::setIcon (std::unique_ptr<juce::Drawable> newIcon) { icon = std::move (newIcon); repaint(); }
void LabelValueSlider::setReferenceValue (double v) { referenceValue = v; repaint(); }
void LabelValueSlider::setShowReferenceValue (bool show) { showReferenceValue = show; repaint(); }
void LabelValueSlider::setTranslateTexts (bool translate) { translateTexts = translate; repaint(); }

juce::String LabelValueSlider::shown (const juce::String& text) const
{
    return translateTexts ? juce::translate (text) : text;
}

int LabelValueSlider::sideInset (const juce::String& text) const
{
    if (text.isEmpty())
        return inset;
    // Six pixels before the text and four after it, with the fraction cut: a text 20.5 pixels wide
    // gives 30.
    return (int) (6.0f + sideTextFont().getStringWidthFloat (juce::translate (text)) + 4.0f);
}

int LabelValueSlider::getLeftInset() const { return sideInset (leftText); }
int LabelValueSlider::getRightInset() const { return sideInset (rightText); }

juce::Rectangle<float> LabelValueSlider::getThumbBounds() const
{
    // Centred on the value and resting on the bottom edge: a value at x = 50 puts the thumb from
    // 44 to 56.
    return { (float) (getXForValue (value) - 6), (float) (getHeight() - 12), 12.0f, 12.0f };
}

int LabelValueSlider::getOriginX() const
{
    // An origin exactly equal to the minimum or maximum maps to the end of the track as paint
    // draws it, so the value bar starts flush with it. Other origins go through getXForValue.
    const auto origin = getOrigin();
    if (origin == minimum)
        return getLeftInset() - inset;
    if (origin == maximum)
        return getWidth() - (getRightInset() - inset);
    return getXForValue (origin);
}

void LabelValueSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    if (! isEnabled())
        return;
    // The editor shows the value rounded to a multiple of the interval, counted from zero: 0.37
    // with an interval of 0.25 is 1.48 steps, so it shows 0.25. The stored value does not change
    // here, and an interval of 0 skips the rounding.
    const auto shownValue = interval > 0.0 ? std::round (value / interval) * interval : value;
    valueEditor.setText (juce::String (shownValue), false);
    // Shown first, since a hidden component cannot take the keyboard focus.
    valueEditor.setVisible (true);
    valueEditor.grabKeyboardFocus();
    valueEditor.selectAll();
}

void LabelValueSlider::finishTextEdit (bool commit)
{
    // Hiding the editor takes the focus from it, which can call this again through
    // textEditorFocusLost. The editor is hidden before the text is read, so the second call ends
    // here: a value is not stored twice, and Escape does not turn into a commit.
    if (! valueEditor.isVisible())
        return;
    valueEditor.setVisible (false);
    if (commit)
    {
        const auto text = valueEditor.getText();
        // The flag tells an emptied field apart from a typed number.
        storeTypedValue (NumberText::toDouble (text), text.isEmpty());
    }
}

void LabelValueSlider::textEditorReturnKeyPressed (juce::TextEditor&) { finishTextEdit (true); }
void LabelValueSlider::textEditorEscapeKeyPressed (juce::TextEditor&) { finishTextEdit (false); }
void LabelValueSlider::textEditorFocusLost (juce::TextEditor&) { finishTextEdit (true); }

void LabelValueSlider::enablementChanged()
{
    if (! isEnabled())
        finishTextEdit (false);
    repaint();
}

void LabelValueSlider::resized()
{
    // The editor covers the value text at the top right: a width of 200 places it from 125 to 200,
    // and a slider narrower than 75 is covered across.
    const auto w = juce::jmin (getWidth(), 75);
    valueEditor.setBounds (getWidth() - w, 0, w, 16);
}

void LabelValueSlider::paint (juce::Graphics& g)
{
    const UnaliasingContext ctx (*this);
    const auto w = getWidth(), h = getHeight();
    const auto alpha = isEnabled() ? 1.0f : 0.5f;
    const auto insideAlert = findParentComponentOfClass<juce::AlertWindow>() != nullptr;
    const auto textColour = (insideAlert ? findParentComponentOfClass<juce::AlertWindow>()->findColour (juce::AlertWindow::textColourId)
                                         : findColour (ThemeColourIds::sliderText))
                                .withAlpha (alpha);
    const auto font = sideTextFont();
    const auto labelText = shown (label), valueText = getText();

    g.setColour (textColour);
    g.setFont (font);
    g.drawText (labelText, 0, 0, w, 16, juce::Justification::centredLeft, false);
    g.drawText (valueText, 0, 0, w, 16, juce::Justification::centredRight, false);

    const auto labelWidth = font.getStringWidth (labelText);
    // The icon is left out unless it fits between the two texts: a label of 60, a value of 40 and
    // an icon of 14 need a width above 122.
    if (icon != nullptr && labelWidth + font.getStringWidth (valueText) + icon->getWidth() + 8 < w)
        icon->drawWithin (g, juce::Rectangle<int> (labelWidth + 6, 0, 14, 16).toFloat(), juce::RectanglePlacement::centred, 1.0f);

    const auto barY = (float) (h - inset - barThickness / 2);
    g.setColour (textColour.darker (0.3f));
    g.drawText (shown (leftText), juce::Rectangle<float> (0.0f, barY - 13.0f, (float) w, 24.0f), juce::Justification::centredLeft, true);
    g.drawText (shown (rightText), juce::Rectangle<float> (0.0f, barY - 13.0f, (float) w, 24.0f), juce::Justification::centredRight, true);

    g.setColour (findColour (ThemeColourIds::sliderTrack));
    g.fillRect (snappedBar (ctx, (float) (getLeftInset() - inset), (float) (w - (getRightInset() - inset)), barY, barThickness));

    // A disabled slider, or one whose text is overridden, shows its texts and the bare track,
    // without value bar or thumb.
    if (! isEnabled() || textOverride.isNotEmpty())
        return;

    const auto valueX = getXForValue (value), originX = getOriginX();
    g.setColour (findColour (ThemeColourIds::sliderValueBar));
    // The ends are put in order because the value may lie on either side of the origin: origin 100
    // and value 40 fill 40 to 100.
    g.fillRect (snappedBar (ctx, (float) juce::jmin (originX, valueX), (float) juce::jmax (originX, valueX), barY, barThickness));
    if (showReferenceValue)
    {
        const auto refX = (int) std::round ((referenceValue - minimum) / (maximum - minimum) * w);
        g.setColour (findColour (ThemeColourIds::sliderReferenceBar));
        // Painted after the value bar, so the stretch between reference and value covers it.
        g.fillRect (snappedBar (ctx, (float) juce::jmin (refX, valueX), (float) juce::jmax (refX, valueX), barY, barThickness));
    }

    const auto thumb = getThumbBounds();
    // The halo goes down first and is wider by barThickness on each side, which leaves a rim
    // beside the thumb.
    g.setColour (haloColour);
    g.fillEllipse (thumb.getX() - (float) barThickness, thumb.getY(), thumb.getWidth() + 2.0f * (float) barThickness, thumb.getHeight());
    g.setColour (findColour (isDragging ? ThemeColourIds::sliderThumbDragging : ThemeColourIds::sliderThumb));
    g.fillEllipse (thumb);
}
