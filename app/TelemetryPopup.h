// The one-time question whether usage data may be sent: a floating panel centred over the main
// component (until the user moves it) that holds the modal state until one of its two buttons is
// clicked. The answer is stored in the settings before anything is reported, so a decline is
// never sent. Message thread.
#pragma once

#include "ui/toolkit/DetachablePanel.h"

#include <functional>

class TelemetryPopup : public DetachablePanel, private juce::Button::Listener
{
public:
    static constexpr int popupWidth = 432;
    static constexpr int textWidth = 400;

    TelemetryPopup (juce::Component& parent, std::function<void (bool)> onResult);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override { beginDrag(); }
    void mouseDrag (const juce::MouseEvent& e) override
    {
        movedByUser = true;
        dragTo (e);
    }
    // Centred again when the window gets its final size after the question appeared (its saved
    // state restored, a window manager maximising it), until the user moves the popup.
    void parentSizeChanged() override;

    juce::TextButton& getAcceptButton() noexcept { return acceptButton; }
    juce::TextButton& getDeclineButton() noexcept { return declineButton; }
    static juce::String getExplanation();

private:
    void buttonClicked (juce::Button*) override;

    std::function<void (bool)> resultCallback;
    std::unique_ptr<juce::Drawable> icon;
    juce::Label text;
    juce::TextButton acceptButton, declineButton;
    bool movedByUser = false;
};
