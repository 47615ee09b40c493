// Base of every reader and writer of project files. A format object serves one operation (one
// open, import, save or export) and carries that operation's error text and, for the studio's
// own format, the version of the file it read. Message thread.
#pragma once

#include "model/Project.h"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class ProjectFormat
{
public:
    enum class ByteOrderMark
    {
        none = 0,
        utf8 = 1,
        utf32LittleEndian = 2,
        utf32BigEndian = 3,
        utf16LittleEndian = 4,
        utf16BigEndian = 5
    };

    struct CurveSample
    {
        int64_t position; // blicks
        float value;
    };
    using SampledCurve = std::vector<CurveSample>;

    // Files older than this are migrated after loading.
    static constexpr int32_t firstUnmigratedVersion = 133;

    ProjectFormat() = default;
    explicit ProjectFormat (const juce::File& file) : lastFile (file) {}
    virtual ~ProjectFormat() = default;

    // Writes the project to the target file; false with `error` set on failure.
    virtual bool save (const Project& project, const juce::File& target) = 0;
    virtual bool supportsInstantMode() const { return true; }
    // Reads a whole project; null with `error` set on failure.
    virtual std::unique_ptr<Project> load (const juce::File& source) = 0;

    // Loads, cleans up and, for old files, migrates. A load that left a message in `error` is
    // never a success: its project is discarded and null comes back with the message.
    static std::unique_ptr<Project> loadProject (ProjectFormat& format, const juce::File& source);
    // Saves to the project's file path; an existing file is replaced only by a complete new one.
    static bool saveProject (ProjectFormat& format, Project& project);
    static bool saveProjectAs (ProjectFormat& format, Project& project, const juce::File& target);

    static void normaliseProject (Project& project);
    static void migrateLegacyProject (Project& project);

    // Text as the framework decodes it: UTF-16 with a mark, UTF-8 (with or without a mark), else
    // Windows-1252; the marks are not part of the text. The file is read through the checked
    // reader, up to the length of the longest JSON document; one that is missing, no regular file
    // or longer gives the empty string.
    static juce::String readTextFile (const juce::File& source);
    // The same within `maximumBytes`, saying in `problem` why the text is empty (empty when read).
    static juce::String readTextFile (const juce::File& source, juce::int64 maximumBytes, juce::String& problem);
    static juce::String readText (const juce::MemoryBlock& data);
    // The text of the file a load reads, as readTextFile reads it. False, with the reason in
    // `error`, when something there could not be read (no regular file, too long); a missing file
    // reads as empty, for the format's own message.
    bool readSourceText (const juce::File& source, juce::String& text);
    // The same before it is decoded: the bytes readText would decode.
    bool readSourceData (const juce::File& source, juce::MemoryBlock& data);
    // The UTF-8 bytes readText makes its text of when it takes them as they are (no UTF-16 mark,
    // well-formed UTF-8; a UTF-8 mark is left off), for a reader to read where they lie; nothing
    // when it decodes them otherwise.
    static std::optional<std::string_view> readAsUtf8 (const juce::MemoryBlock& data);
    static ByteOrderMark detectByteOrderMark (const void* data, size_t size);
    static ByteOrderMark detectByteOrderMark (const juce::MemoryBlock& data);

    // Adds the samples as points, each value held until shortly before the next sample, then thins.
    static void addCurvePoints (Automation& curve, const SampledCurve& samples);

    static juce::String abbreviate (const juce::String& text, int maxLength);

    // Handed the values a load parsed its text into once the project is built from them, for
    // the caller to free where it will (freeing those of a large project takes a tenth of its
    // load); nothing else holds them. Unset, the load frees them.
    std::function<void (juce::var)> releaseParsedDocument;
    bool prettyPrint = false;
    juce::File lastFile;
    juce::String error;
    // What a successful load had to leave out of the file, for the user to see; empty when nothing.
    juce::String warning;
    int32_t version = 0;

private:
    // A text file's bytes past its mark: UTF-16 in the order its mark gives, or 8-bit text (a
    // UTF-8 mark left off). Both readings of a file's text take its mark from here.
    struct UnmarkedText
    {
        std::string_view bytes;
        bool utf16 = false, bigEndian = false;
    };
    // Nothing for bytes too many to be a text.
    static std::optional<UnmarkedText> unmarkedText (const juce::MemoryBlock& data);
};
