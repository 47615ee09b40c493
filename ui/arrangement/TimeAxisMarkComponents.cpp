#include "ui/arrangement/TimeAxisMarkComponents.h"

#include "model/TimeAxis.h"
#include "ui/arrangement/ArrangementColourIds.h"
#include "ui/arrangement/TimeAxisEditor.h"

namespace
{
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

void paintMarkLabel (juce::Component& label, juce::Graphics& g, const juce::String& text)
{
    g.setColour (label.findColour (ArrangementColourIds::rulerText));
    g.setFont (15.0f);
    g.drawText (text, label.getLocalBounds(), juce::Justification::centred, true);
}
} // namespace

void ComponentBypassLeftMouseDownAndDrag::mouseDown (const juce::MouseEvent& e) { passToParent (*this, e, false); }
void ComponentBypassLeftMouseDownAndDrag::mouseDrag (const juce::MouseEvent& e) { passToParent (*this, e, true); }

void TempoMarkComponent::mouseEnter (const juce::MouseEvent&) { ruler.postHint (TRANS ("Double-click to edit the tempo mark.")); }

void TempoMarkComponent::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        ruler.popupEditTempoMarkMenu (mark, e.getScreenX(), e.getScreenY());
    else if (e.mods.isLeftButtonDown())
        ruler.mouseUp (e.getEventRelativeTo (&ruler));
}

void TempoMarkComponent::mouseDoubleClick (const juce::MouseEvent&) { ruler.editTempoMarker (*mark, false); }

void TempoMarkComponent::paint (juce::Graphics& g) { paintMarkLabel (*this, g, juce::String ((int) mark->bpm)); }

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

void MeasureMarkComponent::paint (juce::Graphics& g)
{
    paintMarkLabel (*this, g, juce::String (mark->numerator) + "/" + juce::String (mark->denominator));
}
