/*
 * Fills templates in one pass, so an underscore in a value survives: "_ of _" with "a_b" and "c"
 * gives "a_b of c".
 */
#include "services/packages/PackageMessages.h"

namespace PackageMessages
{
juce::String fill (const juce::String& text, const juce::StringArray& values)
{
    juce::String result;
    int next = 0;
    for (auto c : text)
    {
        if (c == '_' && ! values.isEmpty())
            result << values[std::min (next++, values.size() - 1)];
        else
            result << juce::String::charToString (c);
    }
    return result;
}

juce::String paddedVersion (const juce::String& versionText)
{
    // "7" becomes "007"; "1234" stays.
    return versionText.paddedLeft ('0', 3);
}
} // namespace PackageMessages
