#include "ui/toolkit/FilledTextBound.h"

namespace
{
const juce::Identifier asideKey { "textKeptAside" };
} // namespace

namespace FilledTextBound
{
int countPieces (const juce::String& text)
{
    // As the framework splits it: a line break alone, a run of other blanks, a run of the rest.
    int pieces = 0;
    enum { none, blanks, word, carriageReturn } last = none;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == '\r' || c == '\n')
        {
            // "\r\n" is one break.
            if (! (c == '\n' && last == carriageReturn))
                ++pieces;
            last = c == '\r' ? carriageReturn : none;
            continue;
        }
        const auto kind = juce::CharacterFunctions::isWhitespace (c) ? blanks : word;
        if (kind != last)
            ++pieces;
        last = kind;
    }
    return pieces;
}

bool fits (const juce::String& text)
{
    // Cheap first: a text of few characters has few pieces.
    return text.length() <= maximumPieces || countPieces (text) <= maximumPieces;
}

bool fillKeepingAside (juce::TextEditor& field, const juce::String& text)
{
    if (fits (text))
    {
        field.setText (text, false);
        return true;
    }
    field.setText ({}, false);
    field.getProperties().set (asideKey, text);
    // Typing is the user's new text: what was kept aside is let go.
    field.onTextChange = [&field, before = std::move (field.onTextChange)] {
        field.getProperties().remove (asideKey);
        if (before)
            before();
    };
    return false;
}

juce::String textOf (const juce::TextEditor& field)
{
    const auto* aside = field.getProperties().getVarPointer (asideKey);
    return aside != nullptr ? aside->toString() : field.getText();
}

juce::String keptAsideNote (const juce::String& text)
{
    return juce::String ("The script's text of _ characters is too long to show here: leave the field empty to keep it, or type a new one.")
        .replace ("_", juce::String (text.length()));
}
} // namespace FilledTextBound
