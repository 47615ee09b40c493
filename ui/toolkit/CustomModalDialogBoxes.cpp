// The ready-made message boxes of the modal dialog, shown asynchronously.
#include "ui/toolkit/CustomModalDialog.h"

namespace
{
// Width of a caption on one line in 15-high text: the wrap width of 1000 is far beyond a usual
// button caption. The cast drops the fraction, so 100.9 becomes 100 and does not count as more
// than 100 below.
int measuredWidth (const juce::String& text)
{
    return (int) CustomModalDialog::measureText (text, 15, 1000).first;
}

// Only an empty text selects the fallback; a caption of blanks is kept as it is.
juce::String orDefault (const juce::String& text, const char* fallback)
{
    return text.isEmpty() ? juce::String (fallback) : text;
}

const juce::KeyPress returnKey { juce::KeyPress::returnKey };
const juce::KeyPress escapeKey { juce::KeyPress::escapeKey };
} // namespace

// Ownership leaves the unique_ptr here: the queued message carries a raw pointer, and showModal
// then makes the dialog own itself. The associated component may be deleted before the message
// runs, so it is tracked by a SafePointer; centreOn then receives null and uses its fallback.
// centreOn has to come before showModal, which may take the owner window from what the dialog is
// centred on.
void CustomModalDialog::showAsync (std::unique_ptr<CustomModalDialog> dialog, juce::Component* associatedComponent,
                                   juce::ModalComponentManager::Callback* callback)
{
    juce::Component::SafePointer<juce::Component> associated (associatedComponent);
    juce::MessageManager::callAsync ([d = dialog.release(), associated, callback] {
        d->centreOn (associated.getComponent());
        d->showModal (callback);
    });
}

void CustomModalDialog::showMessageBoxAsync (IconType icon, const juce::String& title, const juce::String& message,
                                             const juce::String& buttonText, juce::Component* associatedComponent,
                                             juce::ModalComponentManager::Callback* callback)
{
    auto dialog = std::make_unique<CustomModalDialog> (title, message, icon);
    // The single button ends with 0, the number that Cancel gives in the other boxes, so a
    // callback shared between them cannot tell the two apart.
    dialog->addButton (orDefault (buttonText, "OK"), 0, returnKey);
    showAsync (std::move (dialog), associatedComponent, callback);
}

std::unique_ptr<CustomModalDialog> CustomModalDialog::createOkCancelBox (juce::MessageBoxIconType icon, const juce::String& title,
                                                                         const juce::String& message, const juce::String& button1Text,
                                                                         const juce::String& button2Text)
{
    // The cast relies on both enums numbering none, question, warning and info as 0 to 3;
    // renumbering IconType would show the wrong icon.
    auto dialog = std::make_unique<CustomModalDialog> (title, message, (IconType) icon);
    const auto ok = orDefault (button1Text, "OK"), cancel = orDefault (button2Text, "Cancel");
    // Only the first caption is measured. At 130 wide the buttons become 150 and 75; at 100 or
    // less both stay at 100.
    const auto wide = measuredWidth (ok) > 100;
    dialog->addButton (ok, 1, returnKey, wide ? 150 : 100);
    dialog->addButton (cancel, 0, escapeKey, wide ? 75 : 100);
    return dialog;
}

std::unique_ptr<CustomModalDialog> CustomModalDialog::createYesNoCancelBox (juce::MessageBoxIconType icon, const juce::String& title,
                                                                            const juce::String& message, const juce::String& button1Text,
                                                                            const juce::String& button2Text,
                                                                            const juce::String& button3Text)
{
    auto dialog = std::make_unique<CustomModalDialog> (title, message, (IconType) icon);
    const auto yes = orDefault (button1Text, "Yes"), no = orDefault (button2Text, "No"), cancel = orDefault (button3Text, "Cancel");
    const auto wideYes = measuredWidth (yes) > 100, wideNo = measuredWidth (no) > 100;
    // One wide caption gets 150, and two share the room at 125 each. With Cancel cut to 75, the
    // row totals 325 in both cases (150 + 100 + 75 or 125 + 125 + 75), against 300 when neither is
    // wide.
    const int yesWidth = wideYes ? (wideNo ? 125 : 150) : 100;
    const int noWidth = wideNo ? (wideYes ? 125 : 150) : 100;
    const int cancelWidth = wideYes || wideNo ? 75 : 100;
    dialog->addButton (yes, 1, returnKey, yesWidth);
    // The empty KeyPress leaves this button without a shortcut, so it has to be clicked.
    dialog->addButton (no, 2, {}, noWidth);
    dialog->addButton (cancel, 0, escapeKey, cancelWidth);
    return dialog;
}

void CustomModalDialog::showOkCancelBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                                         const juce::String& button1Text, const juce::String& button2Text,
                                         juce::Component* associatedComponent, juce::ModalComponentManager::Callback* callback)
{
    showAsync (createOkCancelBox (icon, title, message, button1Text, button2Text), associatedComponent, callback);
}

void CustomModalDialog::showYesNoCancelBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                                            const juce::String& button1Text, const juce::String& button2Text,
                                            const juce::String& button3Text, juce::Component* associatedComponent,
                                            juce::ModalComponentManager::Callback* callback)
{
    showAsync (createYesNoCancelBox (icon, title, message, button1Text, button2Text, button3Text), associatedComponent, callback);
}
