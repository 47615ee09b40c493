// The interface state of one main window that its views follow: whether the status bar is shown
// and the key of the window's tooltip. A child of the window's application model; message thread.
#pragma once

#include "appmodel/ApplicationModel.h"

class ApplicationModel::UIModel : public NestedObject
{
public:
    struct EventToggleStatusBar : juce::Message
    {
        explicit EventToggleStatusBar (bool shown) : statusBarShown (shown) {}
        bool statusBarShown;
    };

    explicit UIModel (NestedObject* owner, int windowKey = 0) : NestedObject (owner), key (windowKey) {}

    // Posts EventToggleStatusBar when the state changes.
    void setStatusBarShown (bool shown);
    bool isStatusBarShown() const noexcept { return statusBarShown; }
    // One per main window: the window's tooltip and its views share it.
    int getTooltipKey() const noexcept { return key; }

private:
    int key;
    bool statusBarShown = false;
};
