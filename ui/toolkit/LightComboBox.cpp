/*
 * Keeps a list of choices in three parallel arrays of ids, enabled flags and texts, where one
 * index means the same item in each. The selection is held as an id, not an index, with -1 for
 * none, and is looked up again whenever its text is measured or drawn. A click builds a popup menu
 * from the arrays and returns at once; the answer arrives later in menuResultChosen, which stores
 * the id and tells the listener. Setting the id from code takes a separate path that notifies only
 * on request.
 */
#include "ui/toolkit/LightComboBox.h"

#include "ui/toolkit/ThemeColourIds.h"

LightComboBox::LightComboBox() : juce::Button ("LightComboBox") {}

LightComboBox::~LightComboBox() = default;

void LightComboBox::addItem (int id, const juce::String& text)
{
    itemIds.add (id);
    itemEnabled.add (true);
    itemTexts.add (text);
}

// Leaves selectedId alone: until an item with that id is added again, the box draws an empty text
// rather than "N/A".
void LightComboBox::clear()
{
    itemIds.clear();
    itemEnabled.clear();
    itemTexts.clear();
}

void LightComboBox::setSelectedId (int id, bool notify)
{
    // Setting the present id again neither repaints nor notifies, so a listener that sets the id
    // it was just given causes no loop.
    if (id == selectedId)
        return;
    selectedId = id;
    repaint();
    if (notify && listener != nullptr)
        listener->lightComboBoxChanged (this, id);
}

void LightComboBox::setItemEnabled (int id, bool enabled)
{
    // An unknown id changes no flag; with duplicate ids only the first match is changed.
    if (const auto index = itemIds.indexOf (id); index >= 0)
        itemEnabled.set (index, enabled);
    repaint();
}

void LightComboBox::setCaption (const juce::String& newCaption, int newCaptionWidth)
{
    caption = newCaption;
    captionWidth = newCaptionWidth;
    repaint();
}

void LightComboBox::setTextHeights (int newTextAreaHeight, int newFontHeight)
{
    textAreaHeight = newTextAreaHeight;
    fontHeight = newFontHeight;
    repaint();
}

int LightComboBox::getPreferredWidth() const
{
    const auto index = itemIds.indexOf (selectedId);
    // With no selection, or an id not in the list, the text is empty and the result is the caption
    // width alone.
    const auto text = selectedId != -1 && index >= 0 ? juce::translate (itemTexts[index]) : juce::String();
    return captionWidth + juce::Font ((float) fontHeight).getStringWidth (text);
}

juce::Rectangle<int> LightComboBox::getChoiceScreenArea() const
{
    auto area = getScreenBounds();
    if (captionWidth != 0)
    {
        // Limits the skip to the box itself: a 60 px caption in a 40 px box skips 40, not 60.
        const auto skip = juce::jmin (captionWidth, area.getWidth());
        area = area.withTrimmedLeft (skip);
    }
    return area;
}

juce::String LightComboBox::getChoiceText() const
{
    if (selectedId == -1)
        return "N/A";
    const auto index = itemIds.indexOf (selectedId);
    return index >= 0 ? juce::translate (itemTexts[index]) : juce::String();
}

void LightComboBox::mouseEnter (const juce::MouseEvent& e)
{
    juce::Button::mouseEnter (e);
    onMouseEnter();
}

void LightComboBox::clicked()
{
    juce::PopupMenu menu;
    for (int i = 0; i < itemIds.size(); ++i)
        menu.addItem (itemIds[i] + 1, juce::translate (itemTexts[i]), itemEnabled[i], itemIds[i] == selectedId);

    // The box may be destroyed while its menu is open: the callback must not reach a dead box.
    juce::Component::SafePointer<LightComboBox> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetScreenArea (getChoiceScreenArea())
                            .withPreferredPopupDirection (juce::PopupMenu::Options::PopupDirection::downwards),
                        [self] (int result) {
                            if (auto* box = self.getComponent())
                                box->menuResultChosen (result);
                        });
}

void LightComboBox::menuResultChosen (int result)
{
    // Choosing the current item again counts as no change, so the listener is not called.
    if (result == 0 || result == selectedId + 1)
        return;
    selectedId = result - 1;
    repaint();
    if (listener != nullptr)
        listener->lightComboBoxChanged (this, selectedId);
}

void LightComboBox::paintButton (juce::Graphics& g, bool isHighlighted, bool)
{
    auto x = 0, w = getWidth();
    // Text is bottom-aligned in this height; the initial -1 selects the full height of the box.
    const auto areaHeight = textAreaHeight > 0 ? textAreaHeight : getHeight();
    g.setFont (juce::Font ((float) fontHeight));
    g.setColour (findColour (ThemeColourIds::comboCaption));
    if (captionWidth != 0)
    {
        const auto cw = juce::jmin (captionWidth, w);
        g.drawText (caption, x, 0, cw, areaHeight, juce::Justification::bottomLeft, false);
        x += cw;
        w -= cw;
    }
    // Set after the caption is drawn, so hovering recolours the choice text only.
    if (isHighlighted)
        g.setColour (findColour (ThemeColourIds::comboCaptionHover));
    g.drawText (getChoiceText(), x, 0, w, areaHeight, juce::Justification::bottomLeft, true);
}
