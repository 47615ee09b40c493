// A flat drop-down choice: an optional caption and the chosen item's text ("N/A" when none);
// a click opens a popup menu of the items below the box. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class LightComboBox : public juce::Button
{
public:
    struct Listener
    {
        virtual void lightComboBoxChanged (LightComboBox*, int /*itemId*/) {}

    protected:
        ~Listener() = default;
    };

    LightComboBox();
    ~LightComboBox() override;

    void setListener (Listener* newListener) noexcept { listener = newListener; }
    // Ids are 0 or greater: the menu reports id + 1, keeping 0 for a dismissed menu.
    void addItem (int id, const juce::String& text);
    void clear();
    void setSelectedId (int id, bool notify);
    int getSelectedId() const noexcept { return selectedId; }
    void setItemEnabled (int id, bool enabled);
    void setCaption (const juce::String& caption, int captionWidth);
    void setTextHeights (int textAreaHeight, int fontHeight);
    int getPreferredWidth() const;
    juce::Rectangle<int> getChoiceScreenArea() const;
    // The text the box shows for its choice.
    juce::String getChoiceText() const;

    // Applies a result of the popup menu (0 when it was dismissed).
    void menuResultChosen (int result);

    void mouseEnter (const juce::MouseEvent&) override;
    void clicked() override;
    void paintButton (juce::Graphics&, bool isHighlighted, bool isDown) override;
    void buttonStateChanged() override { repaint(); }

    std::function<void()> onMouseEnter = [] {};

private:
    Listener* listener = nullptr;
    juce::Array<int> itemIds;
    juce::Array<bool> itemEnabled;
    juce::StringArray itemTexts;
    int selectedId = -1;
    juce::String caption;
    int captionWidth = 0;
    int textAreaHeight = -1;
    int fontHeight = 17;
};
