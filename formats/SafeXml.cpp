#include "formats/SafeXml.h"

#include <string_view>

namespace
{
// Far deeper than any score file (about eight levels).
constexpr int maximumNesting = 256;

bool isNameChar (char c)
{
    const auto u = (unsigned char) c;
    return u >= 0x80 || juce::CharacterFunctions::isLetterOrDigit ((char) u) || c == '_' || c == ':' || c == '.' || c == '-';
}

bool isSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Every "&" starts a reference closed by ";" within the same text or value: the framework's
// parser otherwise reads on to the next ";" anywhere, out of the element or the quotes.
bool referencesAreClosed (std::string_view segment)
{
    for (auto amp = segment.find ('&'); amp != std::string_view::npos; amp = segment.find ('&', amp + 1))
    {
        auto i = amp + 1;
        if (i < segment.size() && segment[i] == '#')
            ++i;
        const auto nameStart = i;
        while (i < segment.size() && juce::CharacterFunctions::isLetterOrDigit (segment[i]))
            ++i;
        if (i == nameStart || i >= segment.size() || segment[i] != ';')
            return false;
    }
    return true;
}

// A strict reading of the markup down to the end of the document element: tags with quoted
// attributes, text, comments and character data, and before the document element only
// declarations and processing instructions. What it accepts the framework's parser reads with
// the same structure, so its depth is the parser's recursion depth. It refuses whatever it does
// not understand, among it processing instructions inside elements, on which the framework's
// parser loops forever (it skips the instruction, then steps back before it to read text).
class MarkupCheck
{
public:
    explicit MarkupCheck (std::string_view source) : text (source) {}

    bool accepts()
    {
        for (auto next = text.find ('<'); next != std::string_view::npos; next = text.find ('<', pos))
        {
            if (! referencesAreClosed (text.substr (pos, next - pos)))
                return false;
            pos = next;
            if (! readMarkup())
                return false;
            if (rootClosed)
                return true;
        }
        return false; // no complete document element
    }

private:
    bool startsWith (std::string_view prefix) const { return text.substr (pos, prefix.size()) == prefix; }
    char at (size_t i) const { return i < text.size() ? text[i] : '\0'; }

    // Skips the opener, then past the terminator, which may not overlap the opener.
    bool skipPast (std::string_view opener, std::string_view terminator)
    {
        const auto found = text.find (terminator, pos + opener.size());
        if (found == std::string_view::npos)
            return false;
        pos = found + terminator.size();
        return true;
    }

    bool skipName()
    {
        const auto start = pos;
        while (pos < text.size() && isNameChar (text[pos]))
            ++pos;
        return pos > start;
    }

    void skipSpace()
    {
        while (pos < text.size() && isSpace (text[pos]))
            ++pos;
    }

    bool readMarkup()
    {
        if (startsWith ("<!--"))
            return skipPast ("<!--", "-->");
        if (startsWith ("<![CDATA["))
            return depth > 0 && skipPast ("<![CDATA[", "]]>");
        if (startsWith ("<?"))
            return depth == 0 && skipPast ("<?", "?>");
        if (startsWith ("<!"))
            return depth == 0 && skipPast ("<!", ">");
        if (startsWith ("</"))
            return readClosingTag();
        return readOpeningTag();
    }

    bool readClosingTag()
    {
        pos += 2;
        if (! skipName())
            return false;
        skipSpace();
        if (at (pos) != '>' || --depth < 0)
            return false;
        ++pos;
        rootClosed = depth == 0;
        return true;
    }

    bool readOpeningTag()
    {
        ++pos;
        if (! skipName())
            return false;
        for (;;)
        {
            skipSpace();
            if (startsWith ("/>"))
            {
                pos += 2;
                rootClosed = depth == 0;
                return true;
            }
            if (at (pos) == '>')
            {
                ++pos;
                return ++depth <= maximumNesting;
            }
            if (! skipName())
                return false;
            skipSpace();
            if (at (pos) != '=')
                return false;
            ++pos;
            skipSpace();
            const auto quote = at (pos);
            if (quote != '"' && quote != '\'')
                return false;
            const auto end = text.find (quote, pos + 1);
            if (end == std::string_view::npos)
                return false;
            const auto value = text.substr (pos + 1, end - pos - 1);
            if (value.find ('<') != std::string_view::npos || ! referencesAreClosed (value))
                return false;
            pos = end + 1;
        }
    }

    std::string_view text;
    size_t pos = 0;
    int depth = 0;
    bool rootClosed = false;
};
} // namespace

namespace SafeXml
{
std::unique_ptr<juce::XmlElement> parse (const juce::String& text)
{
    if (text.containsIgnoreCase ("<!ENTITY") || ! MarkupCheck (text.toRawUTF8()).accepts())
        return nullptr;

    // Parsed from text, so that the parser has no source from which to open other files.
    juce::XmlDocument document (text);
    return document.getDocumentElement();
}
} // namespace SafeXml
