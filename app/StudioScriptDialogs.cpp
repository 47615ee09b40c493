/*
 * Shows the boxes of user scripts and reports how they were closed. Ordinary boxes go through
 * inTurn; when one closes, either the script's onClose or its onStop runs, followed by `answered`,
 * which ends the turn. The question about a busy script takes no turn: it blocks in a modal loop
 * and is listed in busyQuestions meanwhile. withdrawBusyQuestions closes the listed questions from
 * inside such a loop, and the work it was given is posted once the last of them has returned.
 */
#include "app/StudioScriptDialogs.h"

#include "app/dialogs/ModalDialogs.h"
#include "app/dialogs/ScriptCustomDialog.h"
#include "ui/toolkit/CustomModalDialog.h"
#include "ui/toolkit/FilledTextBound.h"

namespace
{
const juce::KeyPress returnKey (juce::KeyPress::returnKey), escapeKey (juce::KeyPress::escapeKey);

// Shows the box, with the button that stops its script when given onStop; onClose gets the
// result of every other button. `answered` follows either.
void showScriptBox (std::unique_ptr<CustomModalDialog> box, std::function<void (int)> onClose, ScriptDialogs::Stop onStop,
                    std::function<void()> answered)
{
    // The empty key press leaves this button without a shortcut. It is added after the box's own
    // buttons, so their indices stay as they were.
    if (onStop)
        box->addButton (PlainScriptDialogs::stopButtonText, PlainScriptDialogs::stopResult, {});
    // release gives up ownership of the box, so it must not be touched through the unique_ptr
    // after this call.
    Dialogs::showModalDialogAsync (box.release(), [onClose = std::move (onClose), onStop = std::move (onStop), answered = std::move (answered)] (int result) {
        // Testing onStop first means that a box without a stop button passes any result to
        // onClose, even one equal to stopResult.
        if (onStop && result == PlainScriptDialogs::stopResult)
            onStop();
        else
            onClose (result);
        answered();
    });
}

std::unique_ptr<CustomModalDialog> okCancelBox (const juce::String& title, const juce::String& message)
{
    return CustomModalDialog::createOkCancelBox (juce::MessageBoxIconType::NoIcon, title, message, "OK", "Cancel");
}
} // namespace

void StudioScriptDialogs::inTurn (BoxTurns::Show box)
{
    // The pointer is not owned and must outlive this object; StudioDialogs declares its turns
    // before its script dialogs, so they are destroyed after them. Without turns the box opens at
    // once and gets an `answered` that does nothing, so box code can call it unconditionally.
    if (turns != nullptr)
        turns->show (std::move (box));
    else
        box ([] {});
}

void StudioScriptDialogs::showMessageBox (const juce::String& title, const juce::String& message, std::function<void (int)> onClose, Stop onStop)
{
    // Everything is captured by value and no member is used, so a waiting box does not depend on
    // this object.
    inTurn ([=] (std::function<void()> answered) {
        auto box = std::make_unique<CustomModalDialog> (title, message, CustomModalDialog::NoIcon);
        box->addButton ("OK", 0, returnKey);
        // Index 0 is OK, the sole button so far, so Return and Escape both close the box.
        box->getButton (0)->addShortcut (escapeKey);
        // The box's result is dropped: the script gets 0 however the box was closed, unless it was
        // stopped.
        showScriptBox (std::move (box), [onClose] (int) { onClose (0); }, onStop, answered);
    });
}

void StudioScriptDialogs::showOkCancelBox (const juce::String& title, const juce::String& message, std::function<void (int)> onClose, Stop onStop)
{
    inTurn ([=] (std::function<void()> answered) { showScriptBox (okCancelBox (title, message), onClose, onStop, answered); });
}

void StudioScriptDialogs::showYesNoCancelBox (const juce::String& title, const juce::String& message, std::function<void (int)> onClose, Stop onStop)
{
    inTurn ([=] (std::function<void()> answered) {
        showScriptBox (CustomModalDialog::createYesNoCancelBox (juce::MessageBoxIconType::NoIcon, title, message, "Yes", "No", "Cancel"), onClose,
                       onStop, answered);
    });
}

void StudioScriptDialogs::showTextInput (const juce::String& title, const juce::String& message, const juce::String& initialText,
                                         std::function<void (juce::String)> onClose, Stop onStop)
{
    inTurn ([=] (std::function<void()> answered) {
        auto box = std::make_unique<CustomModalDialog> (title, message, CustomModalDialog::NoIcon);
        auto field = box->addTextEditor ({});
        // If fill returns false, a note about the initial text joins the message, on a new line
        // when there is one: "Name" becomes "Name", a line break and the note, while an empty
        // message becomes the note alone.
        if (! field->fill (initialText))
            box->setMessage (message + (message.isNotEmpty() ? "\n" : "") + FilledTextBound::keptAsideNote (initialText));
        box->addButton ("OK", 1, returnKey);
        box->addButton ("Cancel", 0, escapeKey);
        // Cancel answers with an empty string instead of no call, so the script gets its
        // continuation either way. The field is read after the box closes and must still be valid
        // then.
        showScriptBox (std::move (box), [field, onClose] (int result) { onClose (result == 1 ? field->getFilledText() : juce::String()); }, onStop,
                       answered);
    });
}

void StudioScriptDialogs::showCustomDialog (const juce::var& form, std::function<void (juce::var)> onClose, Stop onStop)
{
    inTurn ([=] (std::function<void()> answered) {
        // Forms bypass showScriptBox, so both callbacks end the turn themselves. An empty onStop
        // is passed on as an empty Stop: wrapped in the lambda it would look callable and throw
        // when called.
        Dialogs::showCustomDialog (
            form,
            [onClose, answered] (juce::var answer) {
                onClose (answer);
                answered();
            },
            onStop ? Stop ([onStop, answered] {
                onStop();
                answered();
            })
                   : Stop());
    });
}

void StudioScriptDialogs::showWarning (const juce::String& title, const juce::String& message)
{
    inTurn ([=] (std::function<void()> answered) {
        CustomModalDialog::showMessageBoxAsync (CustomModalDialog::WarningIcon, title, message, {}, nullptr,
                                                juce::ModalCallbackFunction::create ([answered] (int) { answered(); }));
    });
}

bool StudioScriptDialogs::askToStopBusyScript (const juce::String& scriptName, bool whileLoading)
{
    // The script holds the message thread: the answer is awaited in a modal loop.
    auto box = CustomModalDialog::createOkCancelBox ((juce::MessageBoxIconType) CustomModalDialog::QuestionIcon, "Script Running",
                                                     busyScriptQuestion (scriptName, whileLoading), "Stop Script", "Keep Running");
    box->centreOn (nullptr);
    // Listed before the loop starts, because withdrawBusyQuestions can find the question only
    // while runModal is still running.
    busyQuestions.emplace_back (box.get());
    const auto stop = box->runModal() == 1;
    // Questions can nest: with A and B listed, B's return leaves A, so the postponed work waits
    // for A as well. Entries whose box is already deleted go too.
    std::erase_if (busyQuestions, [asked = box.get()] (const auto& question) { return question.getComponent() == asked || question == nullptr; });
    // Posted only now: a message posted inside the question's loop would run there, with the
    // script's code still below it.
    if (busyQuestions.empty())
        for (auto& afterwards : std::exchange (afterBusyQuestions, {}))
            juce::MessageManager::callAsync (std::move (afterwards));
    // Also true for a withdrawn question, which is closed with the result of "Stop Script".
    return stop;
}

void StudioScriptDialogs::withdrawBusyQuestions (std::function<void()> afterwards)
{
    if (busyQuestions.empty())
    {
        PlainScriptDialogs::withdrawBusyQuestions (std::move (afterwards));
        return;
    }
    // Stored before the questions are closed, so that the last one to return finds it.
    afterBusyQuestions.push_back (std::move (afterwards));
    // The false argument also counts questions lying beneath another modal component, so nested
    // ones are all told to close, not just the one in front.
    for (auto& question : busyQuestions)
        if (question != nullptr && question->isCurrentlyModal (false))
            question->exitModalState (1);
}
