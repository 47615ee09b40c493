/*
 * Checks JsonReader against the framework's own parser where the two should agree, and against
 * written-out results where they should not. A read ends in one of three ways: a value, a failure
 * for text that is no JSON, or a refusal for text beyond a limit or a number beyond a double.
 * Problems found while parsing end with a line and column, and the tests pin these down. Project
 * texts come from QLPProjectFormat's writer, so the reader also meets what the studio itself
 * writes.
 */
#include "formats/JsonReader.h"
#include "formats/QLPProjectFormat.h"
#include "formats/tests/HostileJson.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace
{
// Same kinds (int, 64-bit int, double, ...), same values, same keys in the same order.
bool sameValue (const juce::var& a, const juce::var& b)
{
    // Kinds are compared first because the framework's == converts between them: an int 1 equals a
    // double 1.0 there. It also guarantees that b holds an array or object whenever a does, so the
    // branches below can use b's pointer unchecked.
    if (a.isInt() != b.isInt() || a.isInt64() != b.isInt64() || a.isDouble() != b.isDouble() || a.isString() != b.isString()
        || a.isBool() != b.isBool() || a.isVoid() != b.isVoid() || a.isArray() != b.isArray() || a.isObject() != b.isObject())
        return false;
    if (const auto* elements = a.getArray())
    {
        if (elements->size() != b.getArray()->size())
            return false;
        for (int i = 0; i < elements->size(); ++i)
            if (! sameValue (elements->getReference (i), b.getArray()->getReference (i)))
                return false;
        return true;
    }
    if (auto* object = a.getDynamicObject())
    {
        // Members are compared by index, not looked up by name, so {"a":1,"b":2} and {"b":2,"a":1}
        // count as different.
        const auto& properties = object->getProperties();
        const auto& others = b.getDynamicObject()->getProperties();
        if (properties.size() != others.size())
            return false;
        for (int i = 0; i < properties.size(); ++i)
            if (properties.getName (i) != others.getName (i) || ! sameValue (*properties.getVarPointerAt (i), *others.getVarPointerAt (i)))
                return false;
        return true;
    }
    return a == b;
}

// Lyrics and a track name with the characters a JSON writer must escape or a reader could stumble
// on: both kinds of quotes, a backslash, a tab, two-byte characters, brackets and no text at all.
std::unique_ptr<Project> projectWithAwkwardTexts()
{
    auto project = std::make_unique<Project>();
    auto& group = project->getTrack (0)->mainGroup;
    for (const auto* lyric : { "say \"hi\"", "it's", "back\\slash", "tab\there", "\xc3\xa9t\xc3\xa9", "/{[", "" })
    {
        auto note = std::make_unique<Note>();
        // The number of notes so far gives onsets of 0, 1, 2 and so on quarters, so the sorted
        // insertion keeps the order of the list.
        note->onset = group.getNumNotes() * Blicks::perQuarter;
        note->duration = Blicks::perQuarter;
        // The framework's constructor from a plain char pointer expects ASCII, and one lyric holds
        // accented letters.
        note->lyrics = juce::String::fromUTF8 (lyric);
        group.insertNoteSorted (std::move (note));
    }
    project->getTrack (0)->name = "Track \"1\" \\ 'one'";
    return project;
}
} // namespace

TEST (JsonReader, ReadsWhatTheFrameworksParserReadsAsItReadsIt)
{
    // The integers sit on both sides of the 32-bit limits, where the kind changes from int to
    // 64-bit int. The list also holds leniencies the reader shares with the framework:
    // single-quoted values, trailing commas, a space after a minus, text after the document and an
    // empty document.
    const juce::String texts[] = {
        R"({"double":"a \"b\" 'c'","single":'x"y \'z\'',"escapes":"\\ \/ \n\t\r\b\f\a \u00e9\u4e2d \q"})",
        R"([0, -0, 7, 2147483647, 2147483648, -2147483648, -2147483649, 9223372036854775807, 1.5, -2.5e3, 1E2, - 7, 0.0])",
        R"([true, false, null, [], {}, [[]], {"a":{"b":[1,{"c":null}]}}])",
        R"({"a":1,"b":2,"a":3})",
        // Keys repeated from object to object, in nested objects, plain and spelled with escapes.
        R"([{"k\u0065y":1,"key":{"key":[{"key":2}]}},{"key":3,"k\u0065y":4,"a\"b":5,"a\"b":6,"key":8}])",
        "  {\n\"trailing\" : [1,2,] , \"commas\":{\"x\":1,},\r\n}\t",
        R"({"ignored":"after the document"} trailing [[[ text)",
        "",
        QLPProjectFormat().writeProjectToString (*projectWithAwkwardTexts()),
    };
    for (const auto& text : texts)
    {
        // The last text is a whole project, so the trace shows just its start.
        SCOPED_TRACE (text.substring (0, 200));
        juce::var expected;
        // The framework's result is the yardstick, so a text it cannot read would make the
        // comparison meaningless.
        ASSERT_TRUE (juce::JSON::parse (text, expected).wasOk());
        const auto read = JsonReader::read (text);
        EXPECT_FALSE (read.failed()) << read.problem;
        EXPECT_TRUE (sameValue (read.value, expected)) << juce::JSON::toString (read.value, true) << "\nis not\n" << juce::JSON::toString (expected, true);
    }
}

// The objects of a project repeat their keys from note to note: each key is taken to the
// framework's pool of names once per document (a search of every name pooled, under its lock),
// however many objects hold it.
TEST (JsonReader, EachKeyOfADocumentIsPooledOnce)
{
    auto project = std::make_unique<Project>();
    auto& group = project->getTrack (0)->mainGroup;
    for (int i = 0; i < 2000; ++i)
    {
        auto note = std::make_unique<Note>();
        note->onset = i * Blicks::perQuarter;
        note->duration = Blicks::perQuarter;
        note->lyrics = "la";
        group.insertNoteSorted (std::move (note));
    }
    const auto text = QLPProjectFormat().writeProjectToString (*project);
    // The counter runs on across documents, so the test takes the difference around a single read.
    const auto before = JsonReader::getNumNamesPooled();
    const auto read = JsonReader::read (text);
    ASSERT_FALSE (read.failed()) << read.problem;
    const auto pooled = JsonReader::getNumNamesPooled() - before;

    std::set<juce::String> keys;
    // A std::function, because the lambda has to call itself. The set keeps one entry for a key
    // however many notes hold it.
    std::function<void (const juce::var&)> collect = [&] (const juce::var& value) {
        if (const auto* elements = value.getArray())
            for (const auto& element : *elements)
                collect (element);
        if (auto* object = value.getDynamicObject())
            for (const auto& property : object->getProperties())
            {
                keys.insert (property.name.toString());
                collect (property.value);
            }
    };
    collect (read.value);
    // Guards the next check: with few or no keys found, the bound on the pooled names would say
    // little.
    EXPECT_GT (keys.size(), 5u);
    // Pooling per object would count each note's keys again and reach thousands for 2000 notes.
    // Fewer than the distinct keys is allowed.
    EXPECT_LE (pooled, keys.size());
}

// Where the framework's parser goes wrong, the reader does what the text means.
TEST (JsonReader, SurrogatesHugeIntegersAndEmptyKeysReadSoundly)
{
    struct Case
    {
        std::string text;
        juce::var expected;
    };
    // The pair d83c dfb5 is 0x10000 + 0x3c * 0x400 + 0x3b5 = U+1F3B5, four bytes in UTF-8. In the
    // last two cases digits and exponent cancel out: a 1 in the 400th decimal place times 1e400 is
    // 1, though neither part fits a double alone. The range can therefore be judged only on the
    // whole number.
    const Case cases[] = {
        { R"(["\ud83c\udfb5"])", juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5") }, // one character, as the framework writes it
        { R"(["a\ud83cb"])", juce::String::fromUTF8 ("a\xef\xbf\xbd" "b") },  // a lone surrogate is no character
        { R"(["\udfb5\ud83c"])", juce::String::fromUTF8 ("\xef\xbf\xbd\xef\xbf\xbd") },
        { "[100000000000000000000]", 1e20 },
        { "[-100000000000000000000]", -1e20 },
        // Exponents past the framework's int, and digits past any exponent a double has.
        { "[1e-4294967297]", 0.0 },
        { "[-1e-3088547758080]", -0.0 },
        { "[1e-400]", 0.0 },
        { "[2.5e-310]", 2.5e-310 },
        { "[1.7976931348623157e308]", 1.7976931348623157e308 },
        { "[0." + std::string (399, '0') + "1e400]", 1.0 },
        { "[1" + std::string (400, '0') + "e-400]", 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto read = JsonReader::read (juce::String (c.text));
        ASSERT_FALSE (read.failed()) << read.problem;
        // Each case wraps its value in an array, since a string at the top level is no document
        // for this reader.
        EXPECT_TRUE (sameValue (read.value[0], c.expected)) << juce::JSON::toString (read.value[0]);
    }

    const auto emptyKey = JsonReader::read (R"({"":1,"a":2})");
    ASSERT_FALSE (emptyKey.failed()) << emptyKey.problem;
    // The member with the empty key is left out, and the rest of the object is read as usual.
    EXPECT_EQ (juce::JSON::toString (emptyKey.value, true), R"({"a": 2})");
}

// Escapes at the edges of each UTF-8 length and of surrogate pairs.
TEST (JsonReader, UnicodeEscapesBecomeTheirCharacters)
{
    struct Case
    {
        const char* text;
        const char* utf8;
    };
    // U+007F takes one byte and U+0080 two; U+07FF takes two and U+0800 three; U+FFFF is the last
    // with three. The last case holds the lowest and highest surrogate pairs, U+10000 and
    // U+10FFFF. In the first, the escape after the lone surrogate must still give its A instead of
    // being swallowed; in the second, an escaped backslash followed by plain letters is no escape
    // for the other half.
    const Case cases[] = {
        { R"(["\ud83c\u0041"])", "\xef\xbf\xbd" "A" }, // a high surrogate before no low one
        { R"(["\ud83c\\udfb5"])", "\xef\xbf\xbd\\udfb5" },
        { R"(["\ud83c"])", "\xef\xbf\xbd" },
        { R"(["\u007f\u0080"])", "\x7f\xc2\x80" },
        { R"(["\u07ff\u0800"])", "\xdf\xbf\xe0\xa0\x80" },
        { R"(["\uffff"])", "\xef\xbf\xbf" },
        { R"(["\ud800\udc00\udbff\udfff"])", "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto read = JsonReader::read (juce::String (c.text));
        ASSERT_FALSE (read.failed()) << read.problem;
        const auto text = read.value[0].toString();
        // Compares the raw bytes, so a wrong encoding shows even where the framework would decode
        // both sides alike.
        EXPECT_EQ (std::string (text.toRawUTF8()), std::string (c.utf8));
        EXPECT_EQ (text, juce::String::fromUTF8 (c.utf8));
    }
}

// Every reader needs finite numbers, and JSON has no way to write any other.
TEST (JsonReader, NumbersBeyondTheRangeOfADoubleAreRefused)
{
    struct Case
    {
        std::string text;
        const char* position;
    };
    // The column is that of the number's first digit: in the third case the minus stands at 5 and
    // the 1 at 6. The last number has no exponent, so the count of digits alone must lead to the
    // refusal.
    const Case cases[] = {
        { R"({"version":134,"x":1e3088547758080})", "line 1, column 20" },
        { "[1e4294967297]", "line 1, column 2" }, // the framework's conversion reads 10
        { "[0, -1.5e309]", "line 1, column 6" },
        { "[1" + std::string (400, '0') + "]", "line 1, column 2" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text.substr (0, 40));
        const auto read = JsonReader::read (juce::String (c.text));
        EXPECT_TRUE (read.refused);
        // Nothing read before the number is handed out, so a caller cannot take half a document
        // for a whole one.
        EXPECT_TRUE (read.value.isVoid());
        EXPECT_EQ (read.problem, "a number is beyond the range of a double (" + juce::String (c.position) + ")");
    }

    // The format gives no project and puts the reader's problem, position included, into its own
    // sentence.
    QLPProjectFormat format;
    EXPECT_EQ (format.loadProjectFromText (R"({"version":134,"x":1e3088547758080})"), nullptr);
    EXPECT_EQ (format.error, "The project could not be read: a number is beyond the range of a double (line 1, column 20).");
}

TEST (JsonReader, TextThatIsNoJsonFailsSayingWhereWithoutBeingRefused)
{
    struct Case
    {
        const char* text;
        const char* position;
    };
    // The column is where reading could not go on, which may lie past the end: ["open) has six
    // characters and fails at column 7. A bad hex digit is reported at the first of the four
    // digits, a zero character after the last. In the accented case the x is the 7th character but
    // the 9th byte.
    const Case cases[] = {
        { "{'key':1}", "line 1, column 2" },       // keys stand in double quotes
        { "[1,\n 2 x]", "line 2, column 4" },
        { R"({"a" 1})", "line 1, column 6" },
        { R"("top level string")", "line 1, column 1" },
        { "[tru]", "line 1, column 5" },
        { "[1x]", "line 1, column 3" },
        { R"(["open)", "line 1, column 7" },
        { R"(["\u12g4"])", "line 1, column 5" },
        { R"(["\u0000"])", "line 1, column 9" },   // a zero would end the framework's string
        { "[1,", "line 1, column 4" },
        { "{\"a\":1", "line 1, column 7" },
        { "[\"\xc3\xa9\xc3\xa9\" x]", "line 1, column 7" },  // columns count characters
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // Decoding as UTF-8 matters for the accented case, whose column would otherwise be counted
        // from the wrong characters.
        const auto read = JsonReader::read (juce::String::fromUTF8 (c.text));
        EXPECT_TRUE (read.failed());
        // Refusal is kept for texts beyond a limit or a double's range, so callers can tell these
        // from text that is simply not JSON.
        EXPECT_FALSE (read.refused);
        EXPECT_TRUE (read.value.isVoid());
        // Only the position is fixed here; the wording before it may change without breaking the
        // test.
        EXPECT_TRUE (read.problem.endsWith ("(" + juce::String (c.position) + ")")) << read.problem;
    }
}

TEST (JsonReader, TextsBeyondTheLimitsAreRefused)
{
    const auto nested = [] (int depth) { return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth); };
    // Exactly 256 levels pass under the default limits, so the bound is inclusive.
    EXPECT_FALSE (JsonReader::read (nested (256)).failed());
    for (const auto& c : hostile_json::deeplyNestedDocuments())
    {
        SCOPED_TRACE (c.what);
        const auto read = JsonReader::read (c.text);
        EXPECT_TRUE (read.refused);
        // The column is left open because the nesting starts at a different place in each
        // document.
        EXPECT_TRUE (read.problem.startsWith ("it exceeds the studio's bound of 256 levels of nesting (line 1, column ")) << read.problem;
    }

    struct Case
    {
        const char* what;
        JsonReader::Limits limits;
        const char* within;
        const char* beyond;
        const char* problem;
    };
    // Each case lowers one limit and leaves the others wide enough not to interfere. The limits
    // stand in the order depth, bytes, values, key comparisons, different keys. Containers count
    // as values: [1,2,[3]] has five. Comparisons count each key against those before it in its
    // object: three keys need 0 + 1 + 2 = 3, four need 6, and a new object starts from 0.
    const Case cases[] = {
        { "depth", { 2, 100, 100, 100, 100 }, "[[1]]", "[[[1]]]", "it exceeds the studio's bound of 2 levels of nesting" },
        { "length", { 9, 9, 100, 100, 100 }, "[1,2,3,4]", "[1,2,3,40]", "it exceeds the studio's bound of 9 bytes" },
        { "values", { 9, 100, 5, 100, 100 }, "[1,2,[3]]", "[1,2,[3,4]]", "it exceeds the studio's bound of 5 values" },
        { "distinct keys", { 9, 100, 100, 100, 2 }, R"([{"a":1,"b":1},{"b":2,"a":2}])", R"([{"a":1},{"b":1},{"c":1}])", "it exceeds the studio's bound of 2 different keys" },
        { "keys set on objects", { 9, 100, 100, 3, 100 }, R"([{"a":1,"b":1,"c":1},{"a":1}])", R"({"a":1,"b":1,"c":1,"d":1})", "it exceeds the studio's bound of 3 key comparisons in its objects" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto within = JsonReader::read (c.within, c.limits);
        EXPECT_FALSE (within.failed()) << within.problem;
        const auto beyond = JsonReader::read (c.beyond, c.limits);
        EXPECT_TRUE (beyond.refused);
        EXPECT_TRUE (beyond.value.isVoid());
        EXPECT_TRUE (beyond.problem.startsWith (c.problem)) << beyond.problem;

        // The stream reads the literal in place, without a copy. Its problem must match the
        // string's word for word, position included, so both ways of reading apply the same
        // limits.
        juce::MemoryInputStream stream (c.beyond, strlen (c.beyond), false);
        EXPECT_EQ (JsonReader::read (stream, c.limits).problem, beyond.problem);
    }

    // What the values take in memory grows with the text, not faster: empty arrays or objects,
    // nested or not, take far more than their text, the shortest numbers about twelve times it.
    const auto repeated = [] (const char* open, const juce::String& element, int count, const char* close) {
        // The closing text carries the last element, so the array has count + 1 of them and no
        // trailing comma.
        return open + juce::String::repeatedString (element, count) + close;
    };
    // The third text nests 200 deep inside the outer array, which stays under the 256 levels, so
    // memory is what stops it and not depth.
    const juce::String costly[] = {
        repeated ("[", "[],", 1000000, "[]]"),
        repeated ("[", "{},", 1000000, "{}]"),
        repeated ("[", juce::String::repeatedString ("[", 200) + juce::String::repeatedString ("]", 200) + ",", 5000, "[]]"),
    };
    for (const auto& text : costly)
    {
        SCOPED_TRACE (text.substring (0, 20));
        const auto read = JsonReader::read (text);
        EXPECT_TRUE (read.refused);
        EXPECT_TRUE (read.problem.startsWith ("its values would exceed the studio's bound of 16 times its length in memory")) << read.problem;
    }
    // The same number of elements as in the first two texts, but numbers at two bytes each stay
    // under 16 times the length, so an ordinary long list still loads.
    EXPECT_FALSE (JsonReader::read (repeated ("[", "0,", 1000000, "0]")).failed());
    // A copy of the default limits with just the memory changed, to 1 << 20 bytes, which the
    // message gives as 1 MB.
    auto smallMemory = JsonReader::documentLimits;
    smallMemory.maximumMemory = 1 << 20;
    // The text is about 200 KB, so 16 times its length is about 3.2 MB. At roughly twelve times
    // its length the values pass 1 MB well before that, so the overall bound is the one that stops
    // it.
    const auto overall = JsonReader::read (repeated ("[", "0,", 100000, "0]"), smallMemory);
    EXPECT_TRUE (overall.problem.startsWith ("its values would exceed the studio's bound of 1 MB in memory")) << overall.problem;

    // A stream is read no further than the length allowed.
    juce::MemoryInputStream endless (juce::String::repeatedString (" ", 1000).toRawUTF8(), 1000, true);
    const auto cut = JsonReader::read (endless, { 9, 100, 100, 100, 100 });
    // No line and column here: the length is exceeded before there is anything to parse.
    EXPECT_EQ (cut.problem, "it exceeds the studio's bound of 100 bytes");
    // One byte past the limit is enough to know that the text is too long; the other 899 stay
    // unread.
    EXPECT_EQ (endless.getPosition(), 101);
    // The caller supplies the name with its quotes, and the reader adds the rest of the sentence.
    EXPECT_EQ (cut.describeFailure ("\"x.json\""), "\"x.json\" could not be read: it exceeds the studio's bound of 100 bytes.");
}
