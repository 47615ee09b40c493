#include "ui/toolkit/FilledTextBound.h"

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

juce::String shownMessage (const juce::String& message)
{
    // Cheap first: the usual message is short.
    if (message.length() <= maximumMessageCharacters && message.indexOfChar ('\n') < 0)
        return message;
    int end = 0, lines = 1;
    for (auto p = message.getCharPointer(); ! p.isEmpty() && end < maximumMessageCharacters; ++p, ++end)
        if (*p == '\n' && ++lines > maximumMessageLines)
            break;
    if (end == message.length())
        return message;
    return message.substring (0, end).trimEnd() + "\n[... "
           + juce::String (message.length() - end) + " more characters of the message are not shown]";
}

juce::String keptAsideNote (const juce::String& text)
{
    return juce::String ("The script's text of _ characters is too long to show here: leave the field empty to keep it, or type a new one.")
        .replace ("_", juce::String (text.length()));
}
} // namespace FilledTextBound
