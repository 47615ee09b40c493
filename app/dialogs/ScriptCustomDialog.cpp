/*
 * Turns a script's description into dialog widgets and, once a button closes the dialog, turns the
 * widgets back into a plain answer object. Building walks the entries in order; each recognised
 * one is added to the dialog and remembered with its name. The answer function shares ownership of
 * those widgets and reads them when it is called, not when it is made, so it must run after the
 * user's last edit. Showing the form hands the dialog to the modal machinery and keeps only that
 * function.
 */
#include "app/dialogs/ScriptCustomDialog.h"

#include "app/dialogs/ModalDialogs.h"
#include "appmodel/PlainScriptDialogs.h"
#include "ui/toolkit/CustomModalDialog.h"
#include "ui/toolkit/FilledTextBound.h"
#include "ui/toolkit/LabelValueSlider.h"

#include <vector>

namespace
{
// The fallback stands in for a missing key or for a description that is no object. A key that is
// present wins whatever its type, and the caller's cast converts it: a `minValue` of "3" becomes
// 3.0.
juce::var valueOf (const juce::var& object, const char* key, const juce::var& fallback)
{
    return object.isObject() && object.hasProperty (key) ? object[key] : fallback;
}

juce::String textOf (const juce::var& object, const char* key, const juce::String& fallback = {})
{
    return valueOf (object, key, fallback).toString();
}

// Pairs a control with the property name its value gets in the answers.
struct Widget
{
    std::shared_ptr<juce::Component> component;
    juce::String name;
};

// Makes the widget of one entry in the dialog; null for a type the form does not know.
std::shared_ptr<juce::Component> addWidget (CustomModalDialog& dialog, const juce::var& entry, const juce::String& name,
                                            bool& hasTextArea)
{
    const auto type = textOf (entry, "type");
    if (type == "Slider")
    {
        auto slider = std::make_shared<LabelValueSlider> (textOf (entry, "label", name), juce::String(), textOf (entry, "format", "$1.00f"),
                                                          juce::String(), juce::String(), (double) valueOf (entry, "minValue", 0.0),
                                                          (double) valueOf (entry, "maxValue", 1.0), (double) valueOf (entry, "interval", 0.01),
                                                          (double) valueOf (entry, "default", 0.5));
        dialog.addLabelValueSlider (slider);
        return slider;
    }
    if (type == "ComboBox")
    {
        auto box = std::make_shared<juce::ComboBox> (textOf (entry, "label", name));
        box->setSize (200, 24);
        if (const auto* choices = valueOf (entry, "choices", {}).getArray())
            for (int i = 0; i < choices->size(); ++i)
                if (const auto text = (*choices)[i].toString(); text.isNotEmpty()) // the box refuses empty entries
                    box->addItem (text, i + 1);
        // Item ids are the entry's position plus one, because the box uses id 0 for "nothing
        // selected". A `default` of 2 selects id 3, the third entry; a missing one selects id 1.
        box->setSelectedId ((int) valueOf (entry, "default", 0) + 1, juce::dontSendNotification);
        dialog.addCustomComponent (box);
        return box;
    }
    if (type == "CheckBox")
    {
        auto toggle = dialog.addToggleButton();
        toggle->setButtonText (textOf (entry, "text", name));
        toggle->setToggleState ((bool) valueOf (entry, "default", false), juce::dontSendNotification);
        return toggle;
    }
    if (type == "TextArea" || type == "TextBox")
    {
        auto editor = dialog.addTextEditor (textOf (entry, "label"));
        if (type == "TextArea")
        {
            hasTextArea = true;
            editor->setMultiLine (true, true);
            editor->setReturnKeyStartsNewLine (true);
            // Captures the raw pointer: a shared one stored in the editor's own callback would
            // keep the editor alive for ever.
            editor->onEscapeKey = [field = editor.get()] { field->moveKeyboardFocusToSibling (true); };
            editor->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x40232323));
            editor->setSize (100, (int) valueOf (entry, "height", 50));
            // The height changed after the editor had joined the dialog, so the layout is worked
            // out again.
            dialog.updateLayout();
        }
        // When `fill` returns false, a note about the text is appended to the message on a line of
        // its own, so the script's message and the notes of earlier fields stay.
        if (const auto text = textOf (entry, "default"); ! editor->fill (text))
            dialog.setMessage (dialog.getMessage() + (dialog.getMessage().isNotEmpty() ? "\n" : "") + FilledTextBound::keptAsideNote (text));
        return editor;
    }
    return nullptr;
}

// Recognises the control by its class, so a new kind of widget in `addWidget` needs a branch here
// as well; without one its answer is a void value.
juce::var valueOfWidget (juce::Component& component)
{
    if (auto* slider = dynamic_cast<LabelValueSlider*> (&component))
        return slider->getValue();
    if (auto* box = dynamic_cast<juce::ComboBox*> (&component))
        return box->getSelectedItemIndex();
    if (auto* toggle = dynamic_cast<juce::ToggleButton*> (&component))
        return toggle->getToggleState();
    // Tried before the plain text editor: a field that is both must answer with `getFilledText`,
    // and the general cast would match it first.
    if (auto* editor = dynamic_cast<FilledTextField*> (&component))
        return editor->getFilledText();
    if (auto* editor = dynamic_cast<juce::TextEditor*> (&component))
        return editor->getText();
    return {};
}

// The button set decides the type of the status: a bool for "OkCancel", one of three strings for
// "YesNoCancel", void for anything else. With "YesNoCancel", 2 gives "No" and 0 gives "Cancel".
juce::var statusFor (const juce::String& buttons, int result)
{
    if (buttons == "OkCancel")
        return result == 1;
    if (buttons == "YesNoCancel")
        return result == 1 ? "Yes" : result == 2 ? "No" : "Cancel";
    return {};
}
} // namespace

Dialogs::ScriptForm Dialogs::buildScriptForm (const juce::var& description)
{
    auto dialog = std::make_unique<CustomModalDialog> (textOf (description, "title"), textOf (description, "message"), CustomModalDialog::NoIcon);
    const auto buttons = textOf (description, "buttons", "OkCancel");

    std::vector<Widget> widgets;
    bool hasTextArea = false;
    if (const auto* entries = valueOf (description, "widgets", {}).getArray())
        for (const auto& entry : *entries)
        {
            const auto name = textOf (entry, "name");
            if (auto widget = addWidget (*dialog, entry, name, hasTextArea))
                widgets.push_back ({ std::move (widget), name });
        }

    // A text area keeps Return for its new lines.
    const auto firstChoiceKey = hasTextArea ? juce::KeyPress() : juce::KeyPress (juce::KeyPress::returnKey);
    // An unrecognised set matches neither branch and leaves the form with the "Cancel" button
    // below.
    if (buttons == "OkCancel")
        dialog->addButton ("OK", 1, firstChoiceKey);
    else if (buttons == "YesNoCancel")
    {
        dialog->addButton ("Yes", 1, firstChoiceKey);
        dialog->addButton ("No", 2, juce::KeyPress());
    }
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // Copies the shared pointers, so the controls stay readable after this function returns. Two
    // widgets of the same name share one property, and the later value replaces the earlier.
    auto answerFor = [widgets, buttons] (int result) {
        auto* answers = new juce::DynamicObject();
        for (const auto& widget : widgets)
            answers->setProperty (widget.name, valueOfWidget (*widget.component));
        auto* answer = new juce::DynamicObject();
        answer->setProperty ("status", statusFor (buttons, result));
        // The var takes a reference to the counted object, which is freed with the last var that
        // holds it.
        answer->setProperty ("answers", juce::var (answers));
        return juce::var (answer);
    };
    return { std::move (dialog), std::move (answerFor) };
}

void Dialogs::showCustomDialog (const juce::var& description, std::function<void (juce::var)> onClose, std::function<void()> onStop)
{
    auto form = buildScriptForm (description);
    if (onStop)
        form.dialog->addButton (PlainScriptDialogs::stopButtonText, PlainScriptDialogs::stopResult, juce::KeyPress());
    // The dialog and the answer function part here: ownership of the dialog goes to the call,
    // while the function moves into the callback and reads the controls before the dialog is
    // deleted.
    showModalDialogAsync (form.dialog.release(), [answerFor = std::move (form.answerFor), onClose = std::move (onClose), onStop = std::move (onStop)] (int result) {
        if (onStop && result == PlainScriptDialogs::stopResult)
            onStop();
        else
            onClose (answerFor (result));
    });
}
