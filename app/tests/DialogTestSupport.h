// Shared by the shell's dialog tests: awaiting the dialog a call put on screen and answering it
// through its own buttons.
#pragma once

#include "appmodel/tests/ApplicationModelTestSupport.h"
#include "tools/testing/WaitBounds.h"
#include "ui/toolkit/CustomModalDialog.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"

#include <memory>
#include <vector>

namespace dialog_test
{
// A dialog test in the studio's theme on a bare X server, with a scratch application folder for
// the choices its dialogs remember, so that each test starts from none.
class DialogTest : public toolkit_test::ThemedTest
{
protected:
    void SetUp() override
    {
        ThemedTest::SetUp();
        toolkit_test::tolerateXErrors();
        folder = std::make_unique<ql::testing::ScratchApplicationFolder>();
    }
    void TearDown() override
    {
        folder.reset();
        ThemedTest::TearDown();
    }

private:
    std::unique_ptr<ql::testing::ScratchApplicationFolder> folder;
};

// The custom dialog that is modal once the message loop has shown it; null after the timeout.
CustomModalDialog* awaitModalDialog (int timeoutMs = ql::testing::eventTimeoutMs);
// Clicks the button with that caption and runs the message loop until no dialog is modal.
void press (CustomModalDialog& dialog, const juce::String& caption);
// The texts of the message boxes on screen.
juce::StringArray messageBoxesShown();

// The dialog's items of one kind of widget, in the order they were added.
template <typename Widget>
std::vector<Widget*> widgets (const CustomModalDialog& dialog)
{
    std::vector<Widget*> found;
    for (const auto& item : dialog.getItems())
        if (auto* widget = dynamic_cast<Widget*> (item->component.get()))
            found.push_back (widget);
    return found;
}

// The nth of them; null when there are fewer.
template <typename Widget>
Widget* widget (const CustomModalDialog& dialog, size_t nth = 0)
{
    const auto found = widgets<Widget> (dialog);
    return nth < found.size() ? found[nth] : nullptr;
}
} // namespace dialog_test
