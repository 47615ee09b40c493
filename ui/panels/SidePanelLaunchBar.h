// The launch bar: a narrow docked column with the application icon as its drag handle and one
// square button per registered side-panel kind, in registry order, that opens or closes the
// panel of that kind. An open panel's button shows its icon in the accent colour. Message thread
// only.
#pragma once

#include "appmodel/panels/SidePanelContainerModel.h"
#include "appmodel/panels/SidePanelLaunchBarModel.h"
#include "ui/toolkit/GraphicalButton.h"
#include "ui/toolkit/ReinsertionDragArea.h"

class ApplicationModel;

class SidePanelLaunchBar : public juce::Component
{
public:
    enum ColourIds
    {
        backgroundColourId = 0x0FF30001,
        outlineColourId = 0x0FF30002,
        rowColourId = 0x0FF30003,
        activeIconColourId = 0x0FF30004,
        inactiveIconColourId = 0x0FF30005
    };

    static constexpr int headerHeight = 50;
    static constexpr int buttonHeight = 48;

    class LaunchButton : public GraphicalButton
    {
    public:
        explicit LaunchButton (const juce::Drawable& icon);
        // Recolours the icon for an open (accent) or closed panel; the pressed look shows the
        // state the click will produce.
        void setActive (bool open);

    private:
        void drawImage (juce::Graphics&, UnaliasingContext*, const juce::Drawable*) const;

        std::unique_ptr<juce::Drawable> master;
        std::unique_ptr<juce::Drawable> normalImage, overImage, downImage;
        juce::Rectangle<float> iconSize;
    };

    SidePanelLaunchBar (SidePanelLaunchBarModel* model, SidePanelContainerModel* container);
    ~SidePanelLaunchBar() override;

    void updateButtonStates();

    void paint (juce::Graphics&) override;
    void resized() override;

    LaunchButton* getButton (int index) const { return buttons[index]; }
    int getNumButtons() const { return buttons.size(); }
    ReinsertionDragArea& getDragArea() noexcept { return dragArea; }

private:
    SidePanelLaunchBarModel* model;
    SidePanelContainerModel* container;
    ReinsertionDragArea dragArea;
    juce::OwnedArray<LaunchButton> buttons;
    std::unique_ptr<juce::Drawable> barIcon;
};
