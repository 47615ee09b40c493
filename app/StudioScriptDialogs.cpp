#include "app/StudioScriptDialogs.h"

#include "app/dialogs/ModalDialogs.h"
#include "app/dialogs/ScriptCustomDialog.h"
#include "ui/toolkit/CustomModalDialog.h"

namespace
{
const juce::KeyPress returnKey (juce::KeyPress::returnKey), escapeKey (juce::KeyPress::escapeKey);

// Shows the box, with the button that stops its script when given onStop; onClose gets the
// result of every other button.
void showScriptBox (std::unique_ptr<CustomModalDialog> box, std::function<void (int)> onClose, ScriptDialogs::Stop onStop)
{
    if (onStop)
        box->addButton (PlainScriptDialogs::stopButtonText, PlainScriptDialogs::stopResult, {});
    Dialogs::showModalDialogAsync (box.release(), [onClose = std::move (onClose), onStop = std::move (onStop)] (int result) {
        if (onStop && result == PlainScriptDialogs::stopResult)
            onStop();
        else
            onClose (result);
    });
}

std::unique_ptr<CustomModalDialog> okCancelBox (const juce::String& title, const juce::String& message)
{
    return CustomModalDialog::createOkCancelBox (juce::MessageBoxIconType::NoIcon, title, message, "OK", "Cancel");
}
} // namespace

void StudioScriptDialogs::showMessageBox (const juce::String& title, const juce::String& message, std::function<void (int)> onClose, Stop onStop)
{
    auto box = std::make_unique<CustomModalDialog> (title, message, CustomModalDialog::NoIcon);
    box->addButton ("OK", 0, returnKey);
    box->getButton (0)->addShortcut (escapeKey);
    showScriptBox (std::move (box), [onClose = std::move (onClose)] (int) { onClose (0); }, std::move (onStop));
}

void StudioScriptDialogs::showOkCancelBox (const juce::String& title, const juce::String& message, std::function<void (int)> onClose, Stop onStop)
{
    showScriptBox (okCancelBox (title, message), std::move (onClose), std::move (onStop));
}

void StudioScriptDialogs::showYesNoCancelBox (const juce::String& title, const juce::String& message, std::function<void (int)> onClose, Stop onStop)
{
    showScriptBox (CustomModalDialog::createYesNoCancelBox (juce::MessageBoxIconType::NoIcon, title, message, "Yes", "No", "Cancel"),
                   std::move (onClose), std::move (onStop));
}

void StudioScriptDialogs::showTextInput (const juce::String& title, const juce::String& message, const juce::String& initialText,
                                         std::function<void (juce::String)> onClose, Stop onStop)
{
    auto box = std::make_unique<CustomModalDialog> (title, message, CustomModalDialog::NoIcon);
    auto field = box->addTextEditor ({});
    field->setText (initialText, false);
    box->addButton ("OK", 1, returnKey);
    box->addButton ("Cancel", 0, escapeKey);
    showScriptBox (std::move (box), [field, onClose = std::move (onClose)] (int result) { onClose (result == 1 ? field->getText() : juce::String()); },
                   std::move (onStop));
}

void StudioScriptDialogs::showCustomDialog (const juce::var& form, std::function<void (juce::var)> onClose, Stop onStop)
{
    Dialogs::showCustomDialog (form, std::move (onClose), std::move (onStop));
}

void StudioScriptDialogs::showWarning (const juce::String& title, const juce::String& message)
{
    CustomModalDialog::showMessageBoxAsync (CustomModalDialog::WarningIcon, title, message, {}, nullptr, nullptr);
}

bool StudioScriptDialogs::askToStopBusyScript (const juce::String& scriptName)
{
    // The script holds the message thread: the answer is awaited in a modal loop.
    auto box = CustomModalDialog::createOkCancelBox ((juce::MessageBoxIconType) CustomModalDialog::QuestionIcon, "Script Running",
                                                     busyScriptQuestion (scriptName), "Stop Script", "Keep Running");
    box->centreOn (nullptr);
    return box->runModal() == 1;
}
