// A real application model (no devices, a scratch settings folder, a new project) with the theme
// installed, for the views that take the application model; every model event it forwards to
// the window reaches `forward`.
#pragma once

#include "appmodel/tests/ApplicationModelTestSupport.h"
#include "ui/arrangement/tests/ArrangementTestSupport.h"
#include "tools/testing/MessageLoop.h"
#include "ui/arrangement/tests/PeerMouse.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"

#include <functional>

namespace arrangement_test
{
class ArrangementAppFixture : public ql::testing::ApplicationModelFixture, public ApplicationModel::Listener
{
protected:
    void SetUp() override
    {
        ApplicationModelFixture::SetUp();
        juce::LookAndFeel::setDefaultLookAndFeel (&theme);
        toolkit_test::tolerateXErrors();
        model->addListener (this);
        model->getUndoManager().clearUndoHistory();
    }
    void TearDown() override
    {
        dismissModalDialogs();
        model->removeListener (this);
        ApplicationModelFixture::TearDown();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
    void modelEventReceived (const ObjectPath& path, const juce::Message& event) override
    {
        if (forward)
            forward (path, event);
    }

    // The text fields of the dialog now on screen, in order.
    static std::vector<juce::TextEditor*> modalFields()
    {
        std::vector<juce::TextEditor*> fields;
        if (auto* dialog = juce::Component::getCurrentlyModalComponent())
            for (auto* child : dialog->getChildren())
                if (auto* field = dynamic_cast<juce::TextEditor*> (child))
                    fields.push_back (field);
        return fields;
    }
    // Clicks the button of the dialog on screen through its window and waits until it is gone.
    static void clickInModalDialog (const juce::String& buttonText)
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
    }
    static void dismissModalDialogs()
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

    ApplicationTheme theme;
    std::function<void (const ObjectPath&, const juce::Message&)> forward;
};
} // namespace arrangement_test
