#include "formats/SafeXml.h"

#include <algorithm>
#include <optional>
#include <string>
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

bool isXmlSpace (char c)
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
        while (pos < text.size() && isXmlSpace (text[pos]))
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

// Names as the framework's parser reads them whatever the locale: ASCII only.
bool isPortableName (std::string_view name)
{
    return ! name.empty() && std::all_of (name.begin(), name.end(), [] (char c) { return (unsigned char) c < 0x80 && isNameChar (c); });
}

bool isLineBreak (char c)
{
    return c == '\n' || c == '\r';
}

// Copies a document, leaving out the attributes of opening tags that no parser could read: the
// framework's writer puts any name it is given before its "=", so a name holding '&', '<', a
// quote or a blank breaks the whole file. An attribute is read as the writer writes it, on one
// line: its name up to the first '=' that a quote follows, its value up to the closing quote.
class AttributeRepair
{
public:
    explicit AttributeRepair (std::string_view source) : text (source) {}

    // The copy, or nothing when something other than an attribute is broken.
    std::optional<std::string> run (juce::StringArray& dropped)
    {
        for (auto next = text.find ('<'); next != std::string_view::npos; next = text.find ('<', pos))
        {
            out.append (text.substr (pos, next - pos));
            pos = next;
            const auto copied = startsWith ("<!--")        ? copyPast ("-->")
                                : startsWith ("<![CDATA[") ? copyPast ("]]>")
                                : startsWith ("<?")        ? copyPast ("?>")
                                : startsWith ("<!") || startsWith ("</") ? copyPast (">")
                                                                         : repairOpeningTag (dropped);
            if (! copied)
                return std::nullopt;
        }
        out.append (text.substr (pos));
        return out;
    }

private:
    bool startsWith (std::string_view prefix) const { return text.substr (pos, prefix.size()) == prefix; }

    bool copyPast (std::string_view terminator)
    {
        const auto found = text.find (terminator, pos + 1);
        if (found == std::string_view::npos)
            return false;
        const auto end = found + terminator.size();
        out.append (text.substr (pos, end - pos));
        pos = end;
        return true;
    }

    // The '=' ending the attribute name that starts at `from`: the first one a quote follows.
    size_t findEquals (size_t from) const
    {
        for (auto equals = text.find ('=', from); equals != std::string_view::npos; equals = text.find ('=', equals + 1))
        {
            auto i = equals + 1;
            while (i < text.size() && isXmlSpace (text[i]))
                ++i;
            if (i < text.size() && (text[i] == '"' || text[i] == '\''))
                return equals;
        }
        return std::string_view::npos;
    }

    bool repairOpeningTag (juce::StringArray& dropped)
    {
        const auto tagStart = pos++;
        while (pos < text.size() && isNameChar (text[pos]))
            ++pos;
        out.append (text.substr (tagStart, pos - tagStart));
        for (;;)
        {
            const auto attributeStart = pos;
            skipSpace();
            if (startsWith ("/>") || startsWith (">"))
            {
                out.append (text.substr (attributeStart, pos - attributeStart));
                return true;
            }
            const auto equals = findEquals (pos);
            if (equals == std::string_view::npos)
                return false;
            auto name = text.substr (pos, equals - pos);
            while (! name.empty() && isXmlSpace (name.back()))
                name.remove_suffix (1);
            if (std::any_of (name.begin(), name.end(), isLineBreak))
                return false;
            // Whatever stands before a blank inside the name is the rest of a broken attribute.
            if (const auto blank = std::find_if (name.rbegin(), name.rend(), isXmlSpace); blank != name.rend())
            {
                const auto rest = (size_t) (name.rend() - blank);
                dropped.add (juce::String::fromUTF8 (name.data(), (int) rest).trim());
                pos += rest;
                out += ' ';
                continue;
            }
            auto quote = equals + 1;
            while (isXmlSpace (text[quote]))
                ++quote;
            const auto close = text.find (text[quote], quote + 1);
            if (close == std::string_view::npos)
                return false;
            const auto value = text.substr (quote + 1, close - quote - 1);
            pos = close + 1;
            if (isPortableName (name) && value.find ('<') == std::string_view::npos && referencesAreClosed (value))
                out.append (text.substr (attributeStart, pos - attributeStart));
            else
                dropped.add (juce::String::fromUTF8 (name.data(), (int) name.size()));
        }
    }

    void skipSpace()
    {
        while (pos < text.size() && isXmlSpace (text[pos]))
            ++pos;
    }

    std::string_view text;
    size_t pos = 0;
    std::string out;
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

std::unique_ptr<juce::XmlElement> parseDroppingBrokenAttributes (const juce::String& text, juce::StringArray& dropped)
{
    if (auto element = parse (text))
        return element;
    juce::StringArray left;
    const auto repaired = AttributeRepair (text.toRawUTF8()).run (left);
    if (! repaired.has_value() || left.isEmpty())
        return nullptr;
    auto element = parse (juce::String::fromUTF8 (repaired->data(), (int) repaired->size()));
    if (element != nullptr)
        dropped.addArray (left);
    return element;
}
} // namespace SafeXml
