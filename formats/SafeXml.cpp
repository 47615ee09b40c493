#include "formats/SafeXml.h"

#include <string_view>

namespace
{
// Far deeper than any score file (about eight levels).
constexpr int maximumNesting = 256;

// Follows the markup as the parser will: comments, character data, declarations and processing
// instructions are skipped whole; quoted attribute values are skipped inside tags.
bool nestsTooDeeply (std::string_view text)
{
    const auto skipPast = [text] (size_t from, std::string_view terminator) {
        const auto found = text.find (terminator, from);
        return found == std::string_view::npos ? text.size() : found + terminator.size();
    };
    const auto at = [text] (size_t i) { return i < text.size() ? text[i] : '\0'; };

    int depth = 0;
    for (size_t i = text.find ('<'); i < text.size(); i = text.find ('<', i))
    {
        if (text.substr (i, 4) == "<!--")
            i = skipPast (i + 4, "-->");
        else if (text.substr (i, 9) == "<![CDATA[")
            i = skipPast (i + 9, "]]>");
        else if (at (i + 1) == '?')
            i = skipPast (i + 2, "?>");
        else if (at (i + 1) == '!')
            i = skipPast (i + 2, ">");
        else if (at (i + 1) == '/')
        {
            --depth;
            i = skipPast (i + 2, ">");
        }
        else
        {
            // An opening tag: find its end outside quoted values.
            char quote = 0;
            size_t j = i + 1;
            for (; j < text.size(); ++j)
            {
                const auto c = text[j];
                if (quote != 0)
                    quote = c == quote ? 0 : quote;
                else if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '>')
                    break;
            }
            if (at (j - 1) != '/' && ++depth > maximumNesting)
                return true;
            i = j + 1;
        }
    }
    return false;
}
} // namespace

namespace SafeXml
{
std::unique_ptr<juce::XmlElement> parse (const juce::String& text)
{
    if (text.containsIgnoreCase ("<!ENTITY") || nestsTooDeeply (text.toRawUTF8()))
        return nullptr;

    // Parsed from text, so that the parser has no source from which to open other files.
    juce::XmlDocument document (text);
    return document.getDocumentElement();
}
} // namespace SafeXml
