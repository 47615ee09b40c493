/*
 * Shows script dialogs as JUCE alert windows. The boxes and forms are built on the heap and handed
 * to showAlert, which returns at once; closing the window later runs either the script's stop
 * action or its answer callback, then frees the window. Custom forms add a widget per description
 * and read the answers back by name at closing time. Only the question about a busy script waits
 * for its answer, inside a nested message loop.
 */
#include "appmodel/PlainScriptDialogs.h"

#include "appmodel/NestedMessageLoop.h"

#include <initializer_list>
#include <memory>

namespace
{
// Shows the window, with the button that stops its script when given onStop.
void showAlert (juce::AlertWindow* window, std::function<void (int, juce::AlertWindow&)> onClose, ScriptDialogs::Stop onStop)
{
    if (onStop)
        window->addButton (PlainScriptDialogs::stopButtonText, PlainScriptDialogs::stopResult);
    // The final false tells JUCE not to delete the window when it is dismissed, because the
    // callback does that itself.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([window, onClose, onStop] (int result) {
                                 // Ownership is taken here so that the window lives until onClose
                                 // has read its fields, and is freed on leaving the callback.
                                 std::unique_ptr<juce::AlertWindow> owned (window);
                                 // Stopping replaces the answer: onClose is not called then.
                                 // Without a stop action, every result goes to onClose.
                                 if (onStop && result == PlainScriptDialogs::stopResult)
                                     onStop();
                                 else
                                     onClose (result, *owned);
                             }),
                             false);
}

// A button of a simple box: the result it closes with and up to two keys that press it. A
// default-constructed key means no shortcut.
struct Button
{
    const char* text;
    int result;
    juce::KeyPress key, otherKey;
};

void showBox (const juce::String& title, const juce::String& message, std::initializer_list<Button> buttons, std::function<void (int)> onClose,
              ScriptDialogs::Stop onStop)
{
    auto* window = new juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon);
    for (const auto& button : buttons)
        window->addButton (button.text, button.result, button.key, button.otherKey);
    showAlert (window, [onClose] (int result, juce::AlertWindow&) { onClose (result); }, std::move (onStop));
}

const juce::KeyPress returnKey (juce::KeyPress::returnKey), escapeKey (juce::KeyPress::escapeKey);

// A form's widget as the alert window shows it; its answer is read back when the form closes.
void addWidget (juce::AlertWindow& window, const juce::var& widget, juce::OwnedArray<juce::Component>& extras)
{
    const auto type = widget["type"].toString();
    const auto name = widget["name"].toString();
    const auto label = widget["label"].toString();
    if (type == "TextBox" || type == "TextArea")
        window.addTextEditor (name, widget["default"].toString(), label);
    else if (type == "ComboBox")
    {
        juce::StringArray choices;
        if (auto* items = widget["choices"].getArray())
            for (const auto& item : *items)
                choices.add (item.toString());
        window.addComboBox (name, choices, label);
        // A missing default converts to 0 and so selects the first choice.
        window.getComboBoxComponent (name)->setSelectedItemIndex ((int) widget["default"], juce::dontSendNotification);
    }
    else if (type == "CheckBox")
    {
        auto* toggle = new juce::ToggleButton (widget["text"].toString());
        // An alert window does not delete its custom components, so this array owns them.
        extras.add (toggle);
        toggle->setName (name);
        toggle->setToggleState ((bool) widget["default"], juce::dontSendNotification);
        toggle->setSize (300, 24);
        window.addCustomComponent (toggle);
    }
    else if (type == "Slider")
    {
        auto* slider = new juce::Slider (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
        extras.add (slider);
        slider->setName (name);
        // An upper bound below the lower one is raised to it: 5 and 2 become 5 and 5. The range
        // must be set before the value, because a slider limits a new value to its current range.
        slider->setRange ((double) widget["minValue"], juce::jmax ((double) widget["minValue"], (double) widget["maxValue"]), (double) widget["interval"]);
        slider->setValue ((double) widget["default"], juce::dontSendNotification);
        slider->setSize (300, 24);
        window.addCustomComponent (slider);
    }
}

// Reads a widget's value from the open window, so it must run before the window is freed. Text
// widgets give a string, a combo box its zero-based index, a check box a boolean and a slider a
// number.
juce::var answerOf (const juce::var& widget, juce::AlertWindow& window)
{
    const auto type = widget["type"].toString();
    const auto name = widget["name"].toString();
    if (type == "TextBox" || type == "TextArea")
        return window.getTextEditorContents (name);
    if (type == "ComboBox")
        return window.getComboBoxComponent (name)->getSelectedItemIndex();
    // Check boxes and sliders have no lookup by name in the window, so they are searched for.
    // Where two share a name, the first one added answers for both.
    for (int i = 0; i < window.getNumCustomComponents(); ++i)
    {
        auto* component = window.getCustomComponent (i);
        if (component->getName() != name)
            continue;
        if (auto* toggle = dynamic_cast<juce::ToggleButton*> (component))
            return toggle->getToggleState();
        if (auto* slider = dynamic_cast<juce::Slider*> (component))
            return slider->getValue();
    }
    // Reached when no custom component matches, as for a widget type that addWidget ignored; the
    // answer is then a void value.
    return {};
}
} // namespace

void PlainScriptDialogs::showMessageBox (const juce::String& title, const juce::String& message, std::function<void (int)> onClose, Stop onStop)
{
    // Return and Escape both press the single button, and onClose receives 0.
    showBox (title, message, { { "OK", 0, returnKey, escapeKey } }, [onClose] (int) { onClose (0); }, std::move (onStop));
}

void PlainScriptDialogs::showOkCancelBox (const juce::String& title, const juce::String& message, std::function<void (int)> onClose, Stop onStop)
{
    showBox (title, message, { { "OK", 1, returnKey, {} }, { "Cancel", 0, escapeKey, {} } }, std::move (onClose), std::move (onStop));
}

void PlainScriptDialogs::showYesNoCancelBox (const juce::String& title, const juce::String& message, std::function<void (int)> onClose, Stop onStop)
{
    // "No" has no key and gives 2, so 0 still means cancelled, as in the two-button box.
    showBox (title, message, { { "Yes", 1, returnKey, {} }, { "No", 2, {}, {} }, { "Cancel", 0, escapeKey, {} } }, std::move (onClose),
             std::move (onStop));
}

void PlainScriptDialogs::showTextInput (const juce::String& title, const juce::String& message, const juce::String& initialText,
                                        std::function<void (juce::String)> onClose, Stop onStop)
{
    auto* window = new juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon);
    window->addTextEditor ("text", initialText);
    window->addButton ("OK", 1, returnKey);
    window->addButton ("Cancel", 0, escapeKey);
    // Cancel gives an empty string, the same as OK with an empty field.
    showAlert (window, [onClose] (int result, juce::AlertWindow& w) { onClose (result == 1 ? w.getTextEditorContents ("text") : juce::String()); },
               std::move (onStop));
}

void PlainScriptDialogs::showCustomDialog (const juce::var& form, std::function<void (juce::var)> onClose, Stop onStop)
{
    auto* window = new juce::AlertWindow (form["title"].toString(), form["message"].toString(), juce::MessageBoxIconType::NoIcon);
    // Shared because the close callback must be copyable. The callback keeps the components alive
    // while the window is open, and they are released only after the window that shows them is
    // gone.
    auto extras = std::make_shared<juce::OwnedArray<juce::Component>>();
    const auto widgets = form["widgets"];
    if (auto* list = widgets.getArray())
        for (const auto& widget : *list)
            addWidget (*window, widget, *extras);

    const auto buttons = form["buttons"].toString();
    if (buttons == "YesNoCancel")
    {
        window->addButton ("Yes", 1), window->addButton ("No", 2), window->addButton ("Cancel", 0);
    }
    else
    {
        // Any text other than "YesNoCancel", including none, gets these two buttons.
        window->addButton ("OK", 1), window->addButton ("Cancel", 0);
    }
    showAlert (window, [onClose, widgets, buttons, extras] (int result, juce::AlertWindow& w) {
        auto* answer = new juce::DynamicObject();
        // The status is a word for three buttons, but a boolean for "OkCancel" or an empty choice.
        if (buttons == "YesNoCancel")
            answer->setProperty ("status", result == 1 ? "Yes" : result == 2 ? "No" : "Cancel");
        else if (buttons == "OkCancel" || buttons.isEmpty())
            answer->setProperty ("status", result == 1);
        auto* answers = new juce::DynamicObject();
        // The form's own widget list drives the reading, so answers are keyed by widget name and a
        // later duplicate overwrites an earlier one.
        if (auto* list = widgets.getArray())
            for (const auto& widget : *list)
                answers->setProperty (widget["name"].toString(), answerOf (widget, w));
        answer->setProperty ("answers", answers);
        // The raw objects are reference-counted: the var made from each holds it and frees it with
        // the last reference.
        onClose (answer);
    }, std::move (onStop));
}

void PlainScriptDialogs::showWarning (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
}

juce::String PlainScriptDialogs::busyScriptQuestion (const juce::String& scriptName, bool whileLoading)
{
    // A script being loaded is read for its description, not run for an edit: nothing of it
    // is on the undo list, and a stopped one stays out of the menu.
    if (whileLoading)
        return "The script '" + scriptName + "' has been loading for a while. Stop it? A script stopped while loading is not added to the Scripts menu.";
    return "The script '" + scriptName + "' has been running for a while. Stop it? The changes it has made so far can be undone in one step.";
}

bool PlainScriptDialogs::askToStopBusyScript (const juce::String& scriptName, bool whileLoading)
{
    // The script holds the message thread: the answer is awaited in a nested loop.
    std::unique_ptr<juce::AlertWindow> box (juce::LookAndFeel::getDefaultLookAndFeel().createAlertWindow (
        "Script Running", busyScriptQuestion (scriptName, whileLoading), "Stop Script", "Keep Running", {},
        juce::MessageBoxIconType::QuestionIcon, 2, nullptr));
    // JUCE's two-button alert gives 1 for the first button and 0 for the second. A quit during the
    // wait also gives 0, which counts as not stopping. The box is owned here, so it outlives the
    // loop.
    return NestedMessageLoop::runModal (*box) == 1;
}
