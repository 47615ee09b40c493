#include "ui/toolkit/FilledTextField.h"

#include "ui/toolkit/FilledTextBound.h"

bool FilledTextField::fill (const juce::String& text)
{
    keptAside.reset();
    if (FilledTextBound::fits (text))
    {
        // Without a change message: nobody asked for one, and the framework would send it a turn
        // later, when the user may have typed.
        setText (text, false);
        return true;
    }
    keepAside (text);
    return false;
}

void FilledTextField::keepAside (const juce::String& text)
{
    setText ({}, false);
    keptAside = text;
    repaint();
}

juce::String FilledTextField::getFilledText() const { return isKeepingAside() ? *keptAside : getText(); }

bool FilledTextField::isKeepingAside() const { return keptAside.has_value() && getTotalNumChars() == 0; }

void FilledTextField::restoreKeptAside()
{
    if (! isKeepingAside())
        return;
    const auto text = *keptAside;
    keptAside.reset();
    setText (text, false);
}

juce::String FilledTextField::describeKeptAside() const
{
    if (! isKeepingAside())
        return {};
    return juce::String ("_ characters, too many to show here: kept whole unless you type.").replace ("_", juce::String (keptAside->length()));
}

void FilledTextField::insertTextAtCaret (const juce::String& text)
{
    if (text.isEmpty() && getTotalNumChars() == 0)
        return;
    // Whatever the user puts in replaces what was kept aside.
    keptAside.reset();
    // A pasted text that would leave the field over its bound goes aside whole, with what the
    // field held around it.
    if (text.length() > 1 && ! isReadOnly())
    {
        const auto selected = getHighlightedRegion();
        const auto current = getText();
        const auto after = current.substring (0, selected.getStart()) + text + current.substring (selected.getEnd());
        if (! FilledTextBound::fits (after))
        {
            keepAside (after);
            return;
        }
    }
    juce::TextEditor::insertTextAtCaret (text);
}

void FilledTextField::paintOverChildren (juce::Graphics& g)
{
    juce::TextEditor::paintOverChildren (g);
    // Said in the field itself, also while it has the keyboard, where the framework's text for an
    // empty field is not shown.
    if (! isKeepingAside())
        return;
    g.setColour (findColour (juce::TextEditor::textColourId).withMultipliedAlpha (0.6f));
    g.setFont (getFont().getHeight() * 0.85f);
    const auto area = getLocalBounds().reduced (4, 2).withTrimmedLeft (4);
    g.drawFittedText (describeKeptAside(), area, juce::Justification::centredLeft, juce::jmax (1, area.getHeight() / 14), 0.8f);
}

juce::TextEditor* FilledTextLabel::createEditorComponent()
{
    // As the framework's label makes its editor, but a filled field.
    auto* field = new FilledTextField (getName());
    field->applyFontToAllText (getLookAndFeel().getLabelFont (*this));
    copyAllExplicitColoursTo (*field);
    for (const auto& [own, fields] : { std::pair { textWhenEditingColourId, (int) juce::TextEditor::textColourId },
                                      std::pair { backgroundWhenEditingColourId, (int) juce::TextEditor::backgroundColourId },
                                      std::pair { outlineWhenEditingColourId, (int) juce::TextEditor::focusedOutlineColourId } })
        if (isColourSpecified (own))
            field->setColour (fields, findColour (own));
    return field;
}

void FilledTextLabel::editorShown (juce::TextEditor* editor)
{
    // The framework has given the editor the whole text and selected it, as a name to type over
    // is; nothing was painted yet. A text too long for the field goes aside.
    if (auto* field = dynamic_cast<FilledTextField*> (editor); field != nullptr && ! FilledTextBound::fits (getText()))
        field->fill (getText());
    juce::Label::editorShown (editor);
}

void FilledTextLabel::editorAboutToBeHidden (juce::TextEditor* editor)
{
    // What the user did not type over stays the label's text.
    if (auto* field = dynamic_cast<FilledTextField*> (editor))
        field->restoreKeptAside();
    juce::Label::editorAboutToBeHidden (editor);
}

void FilledTextLabel::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    // The framework's label reads the editor's text here, before it hides it.
    if (auto* field = dynamic_cast<FilledTextField*> (&editor))
        field->restoreKeptAside();
    juce::Label::textEditorReturnKeyPressed (editor);
}
