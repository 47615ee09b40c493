// Shared by the shell's dialog tests: awaiting the dialog a call put on screen and answering it
// through its own buttons.
#pragma once

#include "tools/testing/WaitBounds.h"
#include "ui/toolkit/CustomModalDialog.h"

namespace dialog_test
{
// The custom dialog that is modal once the message loop has shown it; null after the timeout.
CustomModalDialog* awaitModalDialog (int timeoutMs = ql::testing::eventTimeoutMs);
// Clicks the button with that caption and runs the message loop until no dialog is modal.
void press (CustomModalDialog& dialog, const juce::String& caption);
} // namespace dialog_test
