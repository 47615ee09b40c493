// The one reader of JSON text that comes from outside the studio: project files, voice presets,
// user dictionaries, package information and service replies. It reads the framework's JSON
// dialect (strings in double or single quotes, its escapes, trailing commas, anything after the
// document ignored) into the framework's variant values, as the framework's parser would, but
// refuses what a hostile text could abuse: nesting deep enough to exhaust the stack of the
// recursive descent, length, the number of values and of distinct keys, values that take many
// times their text in memory, objects with so many keys that setting them (each new key is
// searched for among the earlier ones) would take hours, and numbers beyond the range of a
// double (numbers too small for one read as zero). Any thread: nothing is shared but the
// framework's pool of key names.
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace JsonReader
{
struct Limits
{
    int maximumDepth;
    juce::int64 maximumBytes;
    juce::int64 maximumValues;
    // The sum over every key set of the number of keys its object already had.
    juce::int64 maximumKeyComparisons;
    int maximumDistinctKeys;
    // What the values may take in memory, as a multiple of the text's length (any text may take a
    // megabyte more; a project the studio wrote takes about four times its length, an array of
    // one-digit numbers twelve), and in all.
    int maximumMemoryPerByte = 16;
    juce::int64 maximumMemory = juce::int64 (1) << 30;
};

// Whole documents: far beyond the largest project written (about a dozen levels, a few million
// values, a few hundred key names, tens of megabytes). Any text is read in time linear in its
// length, into at most sixteen times its length in memory and a gigabyte in all.
inline constexpr Limits documentLimits { 256, juce::int64 (1) << 28, juce::int64 (1) << 26, juce::int64 (1) << 30, 8192, 16, juce::int64 (1) << 30 };
// Short texts of a few known keys: a package's information, a reply of the update service.
inline constexpr Limits shortTextLimits { 64, juce::int64 (1) << 20, juce::int64 (1) << 16, juce::int64 (1) << 22, 1024, 16, juce::int64 (1) << 26 };

struct Outcome
{
    juce::var value;      // void unless the text parsed (and for an empty text)
    juce::String problem; // empty when it parsed, else what is wrong and where
    bool refused = false; // the text broke one of the limits, rather than being no JSON

    bool failed() const noexcept { return problem.isNotEmpty(); }
    // The message for the user: "<source> could not be read: <problem>."
    juce::String describeFailure (const juce::String& sourceName) const;
};

// Told of each element of an array before it is read, so that a reader can count what a document
// holds while it is read and stop at the first count past its bound.
class ElementCounter
{
public:
    virtual ~ElementCounter() = default;
    // `path` names the array: the keys from the root down to it, null standing for an element of an
    // enclosing array ({"a":[{"b":[...]}]} gives a, null, b). `index` counts from 0 in the array.
    // A non-empty answer stops the reading, refused with that problem.
    virtual juce::String elementStarts (const std::vector<const juce::String*>& path, int index) = 0;
};

Outcome read (const juce::String& text, const Limits& limits = documentLimits, ElementCounter* counter = nullptr);
// The same of well-formed UTF-8 bytes (Utf8Text::wellFormedPart), read where they lie.
Outcome read (std::string_view utf8, const Limits& limits, ElementCounter* counter);
// Key names taken to the framework's pool, by every read on any thread: each takes the pool's
// lock and searches every name it holds, so a test bounds it per document.
uint64_t getNumNamesPooled() noexcept;
// Reads no more of the stream than the limits allow; bytes that are no UTF-8 are read as
// Windows-1252, as Utf8Text does.
Outcome read (juce::InputStream& stream, const Limits& limits);
} // namespace JsonReader
