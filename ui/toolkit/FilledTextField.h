// A text field the studio fills from the score or from a script, or that the user may paste a
// long text into. It holds no more text than it answers keys and repaints for at once (see
// FilledTextBound): a longer text given to it, or pasted into it, is kept aside whole while the
// field stays empty and says so, and the field's text is that text until the user types into
// it. Typed characters go in as they come: what a user types by hand stays within reach of the
// bound. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

class FilledTextField : public juce::TextEditor
{
public:
    using juce::TextEditor::TextEditor;

    // Shows the text when it fits; otherwise the field starts empty and keeps it aside. Returns
    // whether the text is shown.
    bool fill (const juce::String& text);
    // The field's text, or the text kept aside while the user has not typed into the field.
    juce::String getFilledText() const;
    bool isKeepingAside() const;
    // Puts a text kept aside back into the field, for a caller that reads the field's own text
    // as it goes (the framework's label does); the field is about to go away.
    void restoreKeptAside();
    // What the empty field says of the text it keeps aside.
    juce::String describeKeptAside() const;

    void insertTextAtCaret (const juce::String& text) override;
    void paintOverChildren (juce::Graphics&) override;

private:
    void keepAside (const juce::String& text);

    std::optional<juce::String> keptAside;
};

// The framework's label, its editor a filled text field: a name from the score or a script too
// long to edit at once is kept aside, and stays the label's unless the user types a new one.
class FilledTextLabel : public juce::Label
{
public:
    using juce::Label::Label;

protected:
    juce::TextEditor* createEditorComponent() override;
    void editorShown (juce::TextEditor*) override;
    void editorAboutToBeHidden (juce::TextEditor*) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
};
