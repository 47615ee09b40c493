/*
 * Parses JSON text into a tree of variants while holding it to limits on length, depth, values,
 * memory and keys. The overloads for a string and a stream end in the one for a view of UTF-8
 * bytes, which checks the length and runs a Parser over them. Whatever stops the parse is thrown
 * as a Failure from any depth and caught there, where it becomes a message with line and column.
 * The outcome's refused flag tells a text turned down for its size or values from one that is
 * malformed.
 */
#include "formats/JsonReader.h"

#include "formats/NumberText.h"
#include "formats/Utf8Text.h"
#include "model/StudioBounds.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace
{
// Shared by all parsers on all threads, hence atomic. It counts the calls that pool a name,
// whether or not the framework held that name already.
std::atomic<uint64_t> namesPooled { 0 };

juce::Identifier pooled (const juce::String& name)
{
    ++namesPooled;
    return juce::Identifier (name);
}

// Thrown by the parser and caught in read. The position points into the text being parsed, so it
// must be turned into line and column while that text is alive.
struct Failure
{
    const char* where;
    juce::String what;
    bool refused;
};

juce::String tooLong (const JsonReader::Limits& limits)
{
    return StudioBounds::exceeded ("it", StudioBounds::bytes (limits.maximumBytes));
}

bool isSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit (char c)
{
    return c >= '0' && c <= '9';
}

// Lead byte first, then six bits in each following byte: U+00E9 gives 0xc3 0xa9.
void appendUtf8 (std::string& out, uint32_t codePoint)
{
    if (codePoint < 0x80)
        out += (char) codePoint;
    else if (codePoint < 0x800)
    {
        out += (char) (0xc0 | (codePoint >> 6));
        out += (char) (0x80 | (codePoint & 0x3f));
    }
    else if (codePoint < 0x10000)
    {
        out += (char) (0xe0 | (codePoint >> 12));
        out += (char) (0x80 | ((codePoint >> 6) & 0x3f));
        out += (char) (0x80 | (codePoint & 0x3f));
    }
    else
    {
        out += (char) (0xf0 | (codePoint >> 18));
        out += (char) (0x80 | ((codePoint >> 12) & 0x3f));
        out += (char) (0x80 | ((codePoint >> 6) & 0x3f));
        out += (char) (0x80 | (codePoint & 0x3f));
    }
}

// Recursive descent over the UTF-8 bytes, in the framework parser's grammar. Every byte that
// delimits anything is ASCII, and no byte of a multi-byte character is, so bytes are stepped
// over one at a time.
class Parser
{
public:
    // The memory allowed grows with the text, plus 1 MiB so that short texts are not refused for
    // their ratio, up to the fixed maximum. At 40 per byte, 1000 bytes may take 40000 + 1048576.
    // The limits are kept by reference and must outlive the parser.
    Parser (const char* begin, const char* end, const JsonReader::Limits& l, JsonReader::ElementCounter* c)
        : start (begin),
          p (begin),
          last (end),
          limits (l),
          counter (c),
          memoryBudget (std::min ((juce::int64) l.maximumMemoryPerByte * (end - begin) + (1 << 20), l.maximumMemory))
    {
    }

    // An empty or blank text gives a void value and no failure. Parsing stops at the bracket that
    // closes the document, and what follows it is not looked at.
    juce::var parseDocument()
    {
        skipSpace();
        if (p == last)
            return {};
        if (*p == '{' || *p == '[')
            return parseValue (0);
        fail ("'{' or '[' was expected");
    }

    const char* const start;

private:
    [[noreturn]] void fail (const juce::String& what) { throw Failure { p, what, false }; }
    [[noreturn]] void refuse (const juce::String& what) { throw Failure { p, what, true }; }

    bool atEnd() const { return p == last; }
    // The zero given at the end matches no expected character, so callers can compare without a
    // bounds check. A zero byte in the text looks the same; atEnd tells them apart.
    char peek() const { return p < last ? *p : '\0'; }

    void skipSpace()
    {
        while (p < last && isSpace (*p))
            ++p;
    }

    // Runs before the value is parsed, so the value that crosses the limit is refused before
    // anything is allocated for it.
    void countValue()
    {
        if (++values > limits.maximumValues)
            refuse (StudioBounds::exceeded ("it", StudioBounds::count (limits.maximumValues, "values")));
        charge (slotBytes);
    }

    // What a value takes in memory, a little more than the framework's variants and their heap
    // blocks take: a variant and half as much again for the growth of its array, a heap block for
    // each array, object and string. A text of empty arrays takes thirty to forty times its length.
    static constexpr juce::int64 slotBytes = 24, containerBytes = 64, stringBytes = 32;

    // A running total that is not reduced when a repeated key replaces an earlier value, so it
    // bounds what the parse builds, not just what the tree holds at the end.
    void charge (juce::int64 bytes)
    {
        memory += bytes;
        if (memory <= memoryBudget)
            return;
        // The message names the bound that applied: the fixed maximum when it capped the budget,
        // else the ratio to the length of the text.
        if (memoryBudget == limits.maximumMemory)
            refuse (StudioBounds::exceeded ("its values", StudioBounds::bytes (limits.maximumMemory) + " in memory", true));
        refuse (StudioBounds::exceeded ("its values", StudioBounds::count (limits.maximumMemoryPerByte, "times its length") + " in memory", true));
    }

    // The depth is the number of containers around the value, 0 for the document itself. The next
    // character alone decides the kind of value, so nothing is read twice to find it.
    juce::var parseValue (int depth)
    {
        skipSpace();
        countValue();
        switch (peek())
        {
            case '{':
                return parseObject (enter (depth));
            case '[':
                return parseArray (enter (depth));
            case '"':
            case '\'':
            {
                auto string = parseString();
                if (string.isNotEmpty())
                    charge (stringBytes + (juce::int64) string.getNumBytesAsUTF8());
                return string;
            }
            case '-':
                ++p;
                // White space may stand between the sign and the digits: "- 5" reads as -5.
                skipSpace();
                return parseNumber (true);
            case 't':
                return parseWord ("true", true);
            case 'f':
                return parseWord ("false", false);
            case 'n':
                return parseWord ("null", {});
            default:
                if (isDigit (peek()))
                    return parseNumber (false);
                fail (atEnd() ? "the text ends where a value should be" : "a value was expected");
        }
    }

    // Steps over the opening bracket and returns the depth inside it. The test comes before the
    // recursion, which bounds the use of the stack: with a maximum of 2, "[[" passes and a third
    // bracket is refused.
    int enter (int depth)
    {
        if (depth + 1 > limits.maximumDepth)
            refuse (StudioBounds::exceeded ("it", StudioBounds::count (limits.maximumDepth, "levels of nesting")));
        charge (containerBytes);
        ++p;
        return depth + 1;
    }

    juce::var parseWord (const char* word, juce::var value)
    {
        // The character after the word is not tested here. In "[truex]" the array fails on the x,
        // where it expects a comma or its closing bracket.
        for (auto* w = word; *w != 0; ++w, ++p)
            if (peek() != *w)
                fail ("a value was expected");
        return value;
    }

    // The framework's forms: a run of digits is an integer (64 bits from 2^31 on), a '.' or an
    // exponent makes it a double. A double too small reads as zero; one too large is refused,
    // since no reader has a use for infinity.
    juce::var parseNumber (bool negative)
    {
        if (! isDigit (peek()))
            fail ("a number was expected");
        const auto* digits = p;
        uint64_t magnitude = 0;
        bool overflow = false;
        for (; isDigit (peek()); ++p)
        {
            const auto digit = (uint64_t) (*p - '0');
            // Tested before multiplying, and once set it stays set; the magnitude may then wrap,
            // but it is no longer used. The bound is the highest positive value for either sign,
            // so -9223372036854775808 becomes a double.
            overflow = overflow || magnitude > ((uint64_t) std::numeric_limits<int64_t>::max() - digit) / 10;
            magnitude = magnitude * 10 + digit;
        }
        if (peek() == '.' || peek() == 'e' || peek() == 'E' || overflow)
        {
            // Reads again from the first digit, since the digits gathered so far cannot be carried
            // on as a double. The length returned says where the number ends.
            const auto read = NumberText::read ({ digits, (size_t) (last - digits) });
            if (std::isinf (read.value))
            {
                // Moves back so that the message points at the start of the number.
                p = digits;
                refuse ("a number is beyond the range of a double");
            }
            p = digits + read.length;
            return negative ? -read.value : read.value;
        }
        // Without this, "12x" would pass as 12 and the x would be reported as a missing separator.
        if (! atEnd() && ! isSpace (*p) && *p != ',' && *p != '}' && *p != ']')
            fail ("a number is followed by '" + juce::String::charToString ((juce::juce_wchar) (uint8_t) *p) + "'");
        const auto value = negative ? -(int64_t) magnitude : (int64_t) magnitude;
        // The magnitude decides, not the signed value: 2147483647 is stored in 32 bits, 2147483648
        // and -2147483648 in 64.
        return (magnitude >> 31) != 0 ? juce::var ((juce::int64) value) : juce::var ((int) value);
    }

    // Gives -1 both for too few bytes and for a character that is no hexadecimal digit. The
    // position is not moved; the caller steps over the digits once it has accepted them.
    int readHex4() const
    {
        if (last - p < 4)
            return -1;
        int unit = 0;
        for (int i = 0; i < 4; ++i)
        {
            const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (uint8_t) p[i]);
            if (digit < 0)
                return -1;
            unit = (unit << 4) | digit;
        }
        return unit;
    }

    // After "\u": a pair of surrogates makes one character; a lone one is no character.
    void parseUnicodeEscape (std::string& out)
    {
        const auto unit = readHex4();
        if (unit < 0)
            fail ("\\u is not followed by four hexadecimal digits");
        p += 4;
        // The framework's strings end at a zero, so one inside would cut off the rest of the text.
        if (unit == 0)
            fail ("a string holds a zero character");
        const auto isHigh = [] (int u) { return u >= 0xd800 && u <= 0xdbff; };
        const auto isLow = [] (int u) { return u >= 0xdc00 && u <= 0xdfff; };
        if (isHigh (unit) && last - p >= 6 && p[0] == '\\' && p[1] == 'u')
        {
            p += 2;
            const auto low = readHex4();
            if (isLow (low))
            {
                p += 4;
                // Each surrogate carries ten bits: d83d and de00 give 0x10000 + (0x3d << 10) +
                // 0x200 = 0x1f600.
                appendUtf8 (out, 0x10000 + (((uint32_t) unit - 0xd800) << 10) + ((uint32_t) low - 0xdc00));
                return;
            }
            // Back to the backslash: what follows is not the second half of a pair, so parseString
            // reads it as an escape of its own, and the lone half becomes the replacement
            // character.
            p -= 2;
        }
        appendUtf8 (out, isHigh (unit) || isLow (unit) ? 0xfffd : (uint32_t) unit);
    }

    juce::String parseString()
    {
        // The string ends at the same kind of quote that opened it, so the other kind can stand
        // inside unescaped.
        const auto quote = *p++;
        std::string out;
        for (;;)
        {
            // Bytes up to the next quote or backslash are appended in one piece, which also keeps
            // multi-byte characters whole.
            const auto* run = p;
            while (p < last && *p != quote && *p != '\\')
                ++p;
            out.append (run, (size_t) (p - run));
            if (atEnd())
                fail ("a string is not closed");
            if (*p++ == quote)
                break;
            if (atEnd())
                fail ("a string is not closed");
            switch (const auto escaped = *p++)
            {
                case 'a': out += '\a'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': parseUnicodeEscape (out); break;
                default: out += escaped; break; // the character itself, as \" \' \\ and \/ mean
            }
        }
        return juce::String::fromUTF8 (out.data(), (int) out.size());
    }

    juce::var parseArray (int depth)
    {
        juce::Array<juce::var> elements;
        // After a comma the loop starts again and may meet the closing bracket, so "[1,2,]" has
        // two elements. "[,]" fails, as no value starts with a comma.
        for (;;)
        {
            skipSpace();
            if (peek() == ']')
                break;
            if (atEnd())
                fail ("an array is not closed");
            if (counter != nullptr)
            {
                // Asked before the element is parsed, with the path of the array and the index the
                // element will get, so a refusal costs none of the work of reading it.
                if (const auto problem = counter->elementStarts (path, elements.size()); problem.isNotEmpty())
                    refuse (problem);
                // A null entry stands for a step into an array, a name for a step into an object.
                // The pop after the value keeps the path in line with the nesting.
                path.push_back (nullptr);
                elements.add (parseValue (depth));
                path.pop_back();
            }
            else
                elements.add (parseValue (depth));
            skipSpace();
            if (peek() == ',')
                ++p;
            else if (peek() != ']')
                fail ("',' or ']' was expected");
        }
        ++p;
        return juce::var (std::move (elements));
    }

    juce::var parseObject (int depth)
    {
        auto* object = new juce::DynamicObject();
        // The variant takes hold of the object before anything can throw, so a failure further on
        // frees it.
        juce::var result (object);
        auto& properties = object->getProperties();
        for (;;)
        {
            skipSpace();
            if (peek() == '}')
                break;
            if (atEnd())
                fail ("an object is not closed");
            if (peek() != '"')
                fail ("a key in double quotes was expected");
            const auto* keyStart = p;
            juce::String spelledName;
            const auto key = parseKey (spelledName);
            skipSpace();
            if (peek() != ':')
                fail ("':' was expected");
            ++p;
            // The path keeps a pointer to the name while the value is parsed. The name is in
            // spelledName, which lives to the end of this turn of the loop, or in knownKeys, whose
            // elements stay in place when nested objects add keys and the table grows.
            if (counter != nullptr)
                path.push_back (key.name);
            auto value = parseValue (depth);
            if (counter != nullptr)
                path.pop_back();
            // An empty name is no key: such a property is read and left out.
            if (key.name->isNotEmpty())
                setProperty (properties, key.identifier, std::move (value), keyStart);
            skipSpace();
            if (peek() == ',')
                ++p;
            else if (peek() != '}')
                fail ("',' or '}' was expected");
        }
        ++p;
        return result;
    }

    struct Key
    {
        const juce::String* name;
        juce::Identifier identifier; // none for an empty name
    };

    // The objects of a document repeat their keys from element to element: a key written without
    // escapes is read and pooled once (pooling a name takes the framework's global lock and
    // searches every name it holds), and met again it is one look-up of its bytes. A key spelled
    // with escapes is read into `spelledName` each time.
    Key parseKey (juce::String& spelledName)
    {
        const auto* first = p + 1;
        auto* q = first;
        while (q < last && *q != '"' && *q != '\\')
            ++q;
        // An escape or a missing closing quote was met. The position still stands at the opening
        // quote, so parseString reads the key from its start, and reports the missing quote.
        if (q == last || *q != '"')
        {
            spelledName = parseString();
            return { &spelledName, spelledName.isEmpty() ? juce::Identifier() : pooled (spelledName) };
        }
        const std::string_view bytes (first, (size_t) (q - first));
        auto known = knownKeys.find (bytes);
        if (known == knownKeys.end())
        {
            auto name = juce::String::fromUTF8 (first, (int) bytes.size());
            // The framework does not allow an identifier made from an empty name, so such a key is
            // remembered without one.
            auto identifier = name.isEmpty() ? juce::Identifier() : pooled (name);
            known = knownKeys.emplace (std::string (bytes), KnownKey { std::move (name), std::move (identifier) }).first;
        }
        p = q + 1;
        return { &known->second.name, known->second.identifier };
    }

    void setProperty (juce::NamedValueSet& properties, const juce::Identifier& key, juce::var&& value, const char* keyStart)
    {
        // Setting a property searches the object's keys one by one, so filling an object costs the
        // square of its size: 1000 different keys take 0 + 1 + ... + 999 = 499500 comparisons. The
        // sum runs over the whole document.
        keyComparisons += properties.size();
        if (distinctKeys.insert (key.getCharPointer().getAddress()).second && (int) distinctKeys.size() > limits.maximumDistinctKeys)
        {
            // By now the value has been read too; moving back makes the message point at the key.
            p = keyStart;
            refuse (StudioBounds::exceeded ("it", StudioBounds::count (limits.maximumDistinctKeys, "different keys")));
        }
        if (keyComparisons > limits.maximumKeyComparisons)
        {
            p = keyStart;
            refuse (StudioBounds::exceeded ("it", StudioBounds::count (limits.maximumKeyComparisons, "key comparisons in its objects")));
        }
        // A key met again in the same object replaces the earlier value, so the last one counts.
        properties.set (key, std::move (value));
    }

    const char* p;
    const char* const last;
    const JsonReader::Limits& limits;
    JsonReader::ElementCounter* const counter;
    std::vector<const juce::String*> path; // kept only for the counter
    const juce::int64 memoryBudget;
    juce::int64 values = 0, keyComparisons = 0, memory = 0;
    std::unordered_set<const void*> distinctKeys; // pooled names: one address per name

    struct KnownKey
    {
        juce::String name;
        juce::Identifier identifier;
    };
    // Being transparent, together with std::equal_to<>, lets find take the view of the bytes
    // directly, so a key already known is looked up without building a string.
    struct BytesHash
    {
        using is_transparent = void;
        size_t operator() (std::string_view bytes) const noexcept { return std::hash<std::string_view>() (bytes); }
    };
    // By the bytes of keys written without escapes; as many as the distinct keys, which are bounded.
    std::unordered_map<std::string, KnownKey, BytesHash, std::equal_to<>> knownKeys;
};

// "line L, column C", counting characters from 1.
juce::String positionOf (const char* start, const char* where)
{
    // Counted from the start of the text once a parse has failed, which spares the parser keeping
    // track of lines. Bytes of the form 10xxxxxx continue a character and add no column, so after
    // one two-byte character the column is 2.
    int line = 1, column = 1;
    for (auto* c = start; c < where; ++c)
    {
        if (*c == '\n')
        {
            ++line;
            column = 1;
        }
        else if (((uint8_t) *c & 0xc0) != 0x80)
            ++column;
    }
    return "line " + juce::String (line) + ", column " + juce::String (column);
}
} // namespace

namespace JsonReader
{
juce::String Outcome::describeFailure (const juce::String& sourceName) const
{
    return sourceName + " could not be read: " + problem + ".";
}

Outcome read (const juce::String& text, const Limits& limits, ElementCounter* counter)
{
    // The view points into the string's own storage, which the caller keeps alive during the call.
    return read (std::string_view (text.toRawUTF8(), text.getNumBytesAsUTF8()), limits, counter);
}

Outcome read (std::string_view utf8, const Limits& limits, ElementCounter* counter)
{
    Outcome outcome;
    const auto size = utf8.size();
    // Comes before the parser is made, so a text that is too long costs no parsing. One of exactly
    // the maximum length passes.
    if ((juce::int64) size > limits.maximumBytes)
    {
        outcome.problem = tooLong (limits);
        outcome.refused = true;
        return outcome;
    }
    const auto* bytes = utf8.data();
    Parser parser (bytes, bytes + size, limits, counter);
    try
    {
        outcome.value = parser.parseDocument();
    }
    catch (const Failure& failure)
    {
        // A failure hands back no partly built tree.
        outcome.value = juce::var();
        outcome.problem = failure.what + " (" + positionOf (parser.start, failure.where) + ")";
        outcome.refused = failure.refused;
    }
    return outcome;
}

uint64_t getNumNamesPooled() noexcept
{
    return namesPooled;
}

Outcome read (juce::InputStream& stream, const Limits& limits)
{
    juce::MemoryBlock bytes;
    // Asks for one byte more than allowed: a stream of exactly the maximum passes, and a longer
    // one is recognised without reading the rest of it.
    stream.readIntoMemoryBlock (bytes, (ssize_t) limits.maximumBytes + 1);
    if ((juce::int64) bytes.getSize() > limits.maximumBytes)
    {
        Outcome outcome;
        outcome.problem = tooLong (limits);
        outcome.refused = true;
        return outcome;
    }
    // The bytes are decoded before parsing, and the overload called measures the decoded text
    // against the same limit again.
    return read (Utf8Text::decodeLeniently ({ static_cast<const char*> (bytes.getData()), bytes.getSize() }), limits);
}
} // namespace JsonReader
