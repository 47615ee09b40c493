/*
 * Dialogs appear and clicks are delivered through the message loop, so these helpers run it until
 * JUCE's modal component changes. A test awaits the dialog, reads or sets its widgets, then
 * presses a button to close it.
 */
#include "app/tests/DialogTestSupport.h"

#include "tools/testing/MessageLoop.h"

#include <gtest/gtest.h>

CustomModalDialog* dialog_test::awaitModalDialog (int timeoutMs)
{
    CustomModalDialog* shown = nullptr;
    ql::testing::runMessageLoopUntil ([&] {
        shown = dynamic_cast<CustomModalDialog*> (juce::Component::getCurrentlyModalComponent());
        return shown != nullptr;
    }, timeoutMs);
    return shown;
}

void dialog_test::press (CustomModalDialog& dialog, const juce::String& caption)
{
    for (int i = 0; i < dialog.getNumButtons(); ++i)
        if (dialog.getButton (i)->getButtonText() == caption)
        {
            dialog.getButton (i)->triggerClick();
            // triggerClick only posts the click, so the loop has to run for it to arrive. The wait
            // is for no modal component at all: an answer that opens another dialog fails here.
            EXPECT_TRUE (ql::testing::runMessageLoopUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
            return;
        }
    ADD_FAILURE() << "no button " << caption;
}

juce::StringArray dialog_test::messageBoxesShown()
{
    juce::StringArray shown;
    auto& modal = *juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modal.getNumModalComponents(); ++i)
        if (auto* box = dynamic_cast<CustomModalDialog*> (modal.getModalComponent (i)))
            for (const auto& item : box->getItems())
                if (item->type == CustomModalDialog::MessageItem)
                    shown.add (item->text);
    return shown;
}
