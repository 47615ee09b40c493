// The forms user scripts describe: a title, a message, a button set and a list of widgets
// (sliders, combo boxes, check boxes, text fields) shown in a studio dialog, answered with the
// button that closed it and every widget's value. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class CustomModalDialog;

namespace Dialogs
{
struct ScriptForm
{
    std::unique_ptr<CustomModalDialog> dialog;
    // The answer for the button result that closed the dialog: {"status", "answers"}.
    std::function<juce::var (int result)> answerFor;
};

// Builds the dialog a description asks for; nothing in it is refused (wrong types convert,
// unknown widgets are skipped).
ScriptForm buildScriptForm (const juce::var& description);

// Shows the form and calls onClose exactly once with its answer, whichever button closed it;
// given onStop, the form has a button that stops its script and calls that instead.
void showCustomDialog (const juce::var& description, std::function<void (juce::var)> onClose, std::function<void()> onStop = {});
} // namespace Dialogs
