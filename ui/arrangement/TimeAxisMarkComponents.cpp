/*
 * Draws the ruler's mark labels and sorts their mouse events. Left presses and drags go to the
 * parent component and left releases to the ruler, so the ruler sees a whole gesture even when it
 * starts on a label. Right releases and double clicks become calls on the ruler, which owns the
 * menus and dialogs. The text is read from the mark at each paint, so a changed mark needs only a
 * repaint, but the mark pointer must be valid whenever a label is painted or clicked.
 */
#include "ui/arrangement/TimeAxisMarkComponents.h"

#include "model/TimeAxis.h"
#include "ui/arrangement/ArrangementColourIds.h"
#include "ui/arrangement/TimeAxisEditor.h"

namespace
{
// Drops the event when there is no parent or the left button is not down. The position is
// translated: a press at x = 5 on a label placed at x = 300 arrives as 305.
void passToParent (juce::Component& label, const juce::MouseEvent& e, bool drag)
{
    auto* parent = label.getParentComponent();
    if (parent == nullptr || ! e.mods.isLeftButtonDown())
        return;
    const auto event = e.getEventRelativeTo (parent);
    if (drag)
        parent->mouseDrag (event);
    else
        parent->mouseDown (event);
}

// Used for both measuring and painting; if the two differed, labels sized by getTextWidth would
// cut their text or leave gaps.
constexpr float labelFontHeight = 15.0f;

void paintMarkLabel (juce::Component& label, juce::Graphics& g, const juce::String& text)
{
    g.setColour (label.findColour (ArrangementColourIds::rulerText));
    g.setFont (labelFontHeight);
    g.drawText (text, label.getLocalBounds(), juce::Justification::centred, true);
}
} // namespace

int ComponentBypassLeftMouseDownAndDrag::getTextWidth() const { return juce::Font (labelFontHeight).getStringWidth (getText()); }

void ComponentBypassLeftMouseDownAndDrag::mouseDown (const juce::MouseEvent& e) { passToParent (*this, e, false); }
void ComponentBypassLeftMouseDownAndDrag::mouseDrag (const juce::MouseEvent& e) { passToParent (*this, e, true); }

void TempoMarkComponent::mouseEnter (const juce::MouseEvent&) { ruler.postHint (TRANS ("Double-click to edit the tempo mark.")); }

// In mouseUp, JUCE's modifiers still include the button being released, which is why the tests for
// a button being down work here.
void TempoMarkComponent::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        ruler.popupEditTempoMarkMenu (mark, e.getScreenX(), e.getScreenY());
    else if (e.mods.isLeftButtonDown())
        ruler.mouseUp (e.getEventRelativeTo (&ruler));
}

void TempoMarkComponent::mouseDoubleClick (const juce::MouseEvent&) { ruler.editTempoMarker (*mark, false); }

// The cast cuts the fraction: 128.7 shows as 128.
juce::String TempoMarkComponent::getText() const { return juce::String ((int) mark->bpm); }

void TempoMarkComponent::paint (juce::Graphics& g) { paintMarkLabel (*this, g, getText()); }

void MeasureMarkComponent::mouseEnter (const juce::MouseEvent&)
{
    ruler.postHint (TRANS ("Double-click to edit the time signature mark."));
}

void MeasureMarkComponent::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        ruler.popupEditMeasureMarkMenu (mark, e.getScreenX(), e.getScreenY());
    else if (e.mods.isLeftButtonDown())
        ruler.mouseUp (e.getEventRelativeTo (&ruler));
}

void MeasureMarkComponent::mouseDoubleClick (const juce::MouseEvent&) { ruler.editTimeSignature (*mark, false); }

juce::String MeasureMarkComponent::getText() const { return juce::String (mark->numerator) + "/" + juce::String (mark->denominator); }

void MeasureMarkComponent::paint (juce::Graphics& g) { paintMarkLabel (*this, g, getText()); }
