// A real application model (no devices, a scratch settings folder, a new project) with the theme
// installed, for the views that take the application model; every model event it forwards to
// the window reaches `forward`.
#pragma once

#include "appmodel/tests/ApplicationModelTestSupport.h"
#include "ui/arrangement/tests/ArrangementTestSupport.h"
#include "ui/arrangement/tests/ModalDialogDriving.h"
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

    static std::vector<juce::TextEditor*> modalFields() { return arrangement_test::modalFields(); }
    static void clickInModalDialog (const juce::String& buttonText) { arrangement_test::clickInModalDialog (buttonText); }
    static void dismissModalDialogs() { arrangement_test::dismissModalDialogs(); }

    ApplicationTheme theme;
    std::function<void (const ObjectPath&, const juce::Message&)> forward;
};
} // namespace arrangement_test
