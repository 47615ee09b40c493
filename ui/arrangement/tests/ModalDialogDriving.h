// The dialog a view put on screen, driven as a user drives it: its fields read and its buttons
// clicked through its own window.
#pragma once

#include "tools/testing/MessageLoop.h"
#include "ui/arrangement/tests/PeerMouse.h"

#include <gtest/gtest.h>

#include <vector>

namespace arrangement_test
{
// The text fields of the dialog now on screen, in order.
inline std::vector<juce::TextEditor*> modalFields()
{
    std::vector<juce::TextEditor*> fields;
    if (auto* dialog = juce::Component::getCurrentlyModalComponent())
        for (auto* child : dialog->getChildren())
            if (auto* field = dynamic_cast<juce::TextEditor*> (child))
                fields.push_back (field);
    return fields;
}

// A window manager gives the input focus back to the window beneath a closed dialog; the tests'
// bare X server has none. Waits until the window system's news of it has been handled, so that
// it cannot later take the keyboard focus from what a click gave.
inline void refocusTopWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* window = desktop.getComponent (i); window->isVisible() && window->getPeer() != nullptr)
        {
            window->toFront (true);
            EXPECT_TRUE (ql::testing::runMessageLoopUntil ([window] { return window->getPeer()->isFocused(); }));
            EXPECT_TRUE (ql::testing::dispatchPostedMessages());
            return;
        }
}

// Clicks the button of the dialog on screen through its window and waits until it is gone.
inline void clickInModalDialog (const juce::String& buttonText)
{
    auto* dialog = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE (dialog, nullptr);
    juce::Button* button = nullptr;
    for (auto* child : dialog->getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == buttonText)
            button = b;
    ASSERT_NE (button, nullptr);
    juce::Component::SafePointer<juce::Component> window (dialog);
    PeerMouse (*dialog).click (button->getBounds().getCentre());
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return window == nullptr; }));
    refocusTopWindow();
}

inline void dismissModalDialogs()
{
    while (auto* modal = juce::Component::getCurrentlyModalComponent())
    {
        juce::Component::SafePointer<juce::Component> window (modal);
        modal->exitModalState (0);
        ql::testing::runMessageLoopUntil ([&] { return window == nullptr; });
        if (window != nullptr)
            delete window.getComponent();
    }
}
} // namespace arrangement_test
