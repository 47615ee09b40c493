// The floating panel every voice-package dialog is made of: centred in a parent component of the
// main window, a 50-pixel header with an install pictogram and a title, dragged by the mouse
// anywhere on it. Message thread only.
#pragma once

#include "ui/toolkit/DetachablePanel.h"

#include <functional>

class InstallerPanel : public DetachablePanel
{
public:
    // Adds itself to the parent, front-most and visible, centred at width x height.
    InstallerPanel (juce::Component& parent, int width, int height);
    ~InstallerPanel() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    virtual juce::String getTitle() const { return "Installer"; }

protected:
    // Modal (not deleted when dismissed) until exitModalState; then it leaves its parent and
    // whenDismissed learns whether it ended with 0, a success.
    void enterModal (std::function<void (bool)> whenDismissed);

private:
    std::unique_ptr<juce::Drawable> icon;
};
