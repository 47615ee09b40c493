/*
 * Runs the steps around a format's own load and save, and turns the bytes of a file into text for
 * the readers. A load goes through the virtual `load`, the check of `error`, the bounds check, the
 * cleaning and, for old files, the migration, in that order; a failed check discards the project.
 * Text goes from the checked reader to `unmarkedText`, which takes off the mark, and then to the
 * UTF-16 or the 8-bit decoder. loadProject and saveProject clear `error` first, so that a message
 * found afterwards belongs to this operation.
 */
#include "formats/ProjectFormat.h"

#include "formats/CheckedFileReader.h"
#include "formats/JsonReader.h"
#include "formats/Utf8Text.h"
#include "model/ProjectBounds.h"

std::unique_ptr<Project> ProjectFormat::loadProject (ProjectFormat& format, const juce::File& source)
{
    format.error.clear();
    auto project = format.load (source);
    if (project == nullptr)
        return nullptr;

    // A project read only in part must not pass for the file: the user could save over the loss.
    if (format.error.isNotEmpty())
        return nullptr;
    // Nor one the studio could not save: every importer ends here.
    if (const auto excess = ProjectBounds::findExcess (*project); excess.isNotEmpty())
    {
        format.error = excess;
        return nullptr;
    }

    // Normalising runs for files of whatever age. A format that leaves `version` at 0 counts as
    // older than 133, so its project is migrated as well.
    normaliseProject (*project);
    if (format.version < firstUnmigratedVersion)
        migrateLegacyProject (*project);
    return project;
}

bool ProjectFormat::saveProject (ProjectFormat& format, Project& project)
{
    format.error.clear();
    const juce::File target (project.filePath);
    if (format.save (project, target))
        return true;

    if (format.error.isEmpty())
        format.error = (target.existsAsFile() ? juce::String ("Can't overwrite the existing file '_'.")
                                              : juce::String ("Can't write the file '_'."))
                           .replace ("_", target.getFullPathName());
    return false;
}

bool ProjectFormat::saveProjectAs (ProjectFormat& format, Project& project, const juce::File& target)
{
    if (! format.save (project, target))
        return false;
    // Set after the write, so a failed save leaves the project tied to its former file.
    project.filePath = target.getFullPathName();
    return true;
}

//==============================================================================
namespace
{
void removeEmptyVocalModes (NoteGroup& group)
{
    // The index stays where it is after a removal, as the next mode then takes the freed place;
    // stepping on would skip it.
    for (int i = 0; i < group.getNumVocalModes();)
    {
        auto* curve = group.getChild (i, NoteGroup::vocalModeKind);
        if (static_cast<Automation*> (curve)->getPoints().empty())
            group.removeVocalMode (i, false);
        else
            ++i;
    }
}

// Each change runs inside the group's edit bracket, which refreshes the copies other threads read.
template <typename Visit>
void forEachNoteOfMainAndLibraryGroups (Project& project, Visit&& visit)
{
    const auto visitGroup = [&] (NoteGroup& group) {
        for (int i = 0; i < group.getNumNotes(); ++i)
        {
            group.beginNoteEdit (i);
            visit (*group.getNote (i));
            group.finishNoteEdit (i, i, false);
        }
    };
    for (auto* track : project.getTracksInDisplayOrder())
        visitGroup (track->mainGroup);
    // Library groups are taken from the project's list and not through the references, so one that
    // several references share is visited once here.
    for (int i = 0; i < project.getNumNoteGroups(); ++i)
        visitGroup (*project.getNoteGroup (i));
}
} // namespace

void ProjectFormat::normaliseProject (Project& project)
{
    for (auto* track : project.getTracksInDisplayOrder())
    {
        if (track->mainRef.isInstrumental)
            continue;

        // The bound is inclusive: with 3 group references the numbers 0 to 3 are visited. A
        // reference without a target is passed over, and a group reached twice loses nothing more
        // the second time.
        for (int number = 0; number <= track->getNumGroupReferences(); ++number)
            if (auto* group = track->getGroupReference (number)->getTarget())
            {
                group->dropNotes ([] (const Note& note) { return note.duration <= 0; });
                removeEmptyVocalModes (*group);
            }
    }
}

void ProjectFormat::migrateLegacyProject (Project& project)
{
    const auto instantMode = project.instantModeEnabled;
    forEachNoteOfMainAndLibraryGroups (project, [instantMode] (Note& note) {
        note.setInstantMode (instantMode);
        if (! instantMode)
            note.systemAttributes.resetAll();
    });
}

//==============================================================================
juce::String ProjectFormat::readTextFile (const juce::File& source)
{
    juce::String problem;
    return readTextFile (source, JsonReader::documentLimits.maximumBytes, problem);
}

bool ProjectFormat::readSourceText (const juce::File& source, juce::String& text)
{
    juce::MemoryBlock data;
    const auto read = readSourceData (source, data);
    text = read ? readText (data) : juce::String();
    return read;
}

bool ProjectFormat::readSourceData (const juce::File& source, juce::MemoryBlock& data)
{
    auto read = CheckedFileReader::read (source, JsonReader::documentLimits.maximumBytes);
    // Emptied before the outcome is looked at, so a caller's old bytes can't pass for the file's
    // on either return below.
    data.reset();
    if (read.ok())
        data.swapWith (read.data);
    if (read.problem.isEmpty() || ! source.exists())
        return true;
    error = read.problem;
    return false;
}

juce::String ProjectFormat::readTextFile (const juce::File& source, juce::int64 maximumBytes, juce::String& problem)
{
    const auto read = CheckedFileReader::read (source, maximumBytes);
    problem = read.problem;
    return read.ok() ? readText (read.data) : juce::String();
}

namespace
{
juce::String decodeUtf16 (const uint8_t* bytes, size_t size, bool bigEndian)
{
    std::vector<juce::CharPointer_UTF16::CharType> units;
    units.reserve (size / 2 + 1);
    // Bytes are joined in pairs: 0x00 0x41 in big-endian order gives 0x0041. A single byte left at
    // the end is dropped.
    for (size_t i = 0; i + 1 < size; i += 2)
        units.push_back ((juce::CharPointer_UTF16::CharType) (bigEndian ? (bytes[i] << 8 | bytes[i + 1]) : (bytes[i + 1] << 8 | bytes[i])));
    // The framework's decoder takes whatever follows a high surrogate as its pair, even the
    // terminator, and reads on past it: unpaired surrogates become U+FFFD before it sees them.
    const auto isHigh = [] (auto u) { return (uint16_t) u >= 0xd800 && (uint16_t) u <= 0xdbff; };
    const auto isLow = [] (auto u) { return (uint16_t) u >= 0xdc00 && (uint16_t) u <= 0xdfff; };
    // A high surrogate with a low one behind it is stepped over as a pair, so the low one isn't
    // tested alone: d83d de00 stays, d83d 0041 becomes fffd 0041.
    for (size_t i = 0; i < units.size(); ++i)
        if (isHigh (units[i]) && i + 1 < units.size() && isLow (units[i + 1]))
            ++i;
        else if (isHigh (units[i]) || isLow (units[i]))
            units[i] = (juce::CharPointer_UTF16::CharType) 0xfffd;
    // The string is built up to the first zero unit, so without this one the decoder would run
    // past the vector.
    units.push_back (0);
    return juce::String (juce::CharPointer_UTF16 (units.data()));
}

} // namespace

// The framework's own decoding reads a byte past a buffer that holds nothing but a UTF-8 mark,
// so the marks are taken off here and only what remains is decoded.
juce::String ProjectFormat::readText (const juce::MemoryBlock& data)
{
    const auto text = unmarkedText (data);
    if (! text.has_value() || text->bytes.empty())
        return {};
    if (text->utf16)
        return decodeUtf16 (reinterpret_cast<const uint8_t*> (text->bytes.data()), text->bytes.size(), text->bigEndian);
    return Utf8Text::decodeLeniently (text->bytes);
}

// The view points into `data`, which must outlive it and stay unchanged while it is read.
std::optional<std::string_view> ProjectFormat::readAsUtf8 (const juce::MemoryBlock& data)
{
    const auto text = unmarkedText (data);
    if (! text.has_value() || text->utf16)
        return std::nullopt;
    return Utf8Text::wellFormedPart (text->bytes);
}

std::optional<ProjectFormat::UnmarkedText> ProjectFormat::unmarkedText (const juce::MemoryBlock& data)
{
    const auto* bytes = static_cast<const uint8_t*> (data.getData());
    auto size = data.getSize();
    if (size > (size_t) std::numeric_limits<int>::max())
        return std::nullopt;

    UnmarkedText text;
    if (size >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff)))
    {
        text.utf16 = true;
        text.bigEndian = bytes[0] == 0xfe;
        bytes += 2;
        size -= 2;
    }
    else if (detectByteOrderMark (bytes, size) == ByteOrderMark::utf8)
    {
        bytes += 3;
        size -= 3;
    }
    text.bytes = { reinterpret_cast<const char*> (bytes), size };
    return text;
}

ProjectFormat::ByteOrderMark ProjectFormat::detectByteOrderMark (const void* data, size_t size)
{
    const auto* b = static_cast<const uint8_t*> (data);
    // Comparing sizes first keeps a block shorter than the mark, or an empty one with no data
    // pointer, from being read.
    const auto startsWith = [&] (std::initializer_list<uint8_t> mark) {
        return size >= mark.size() && std::equal (mark.begin(), mark.end(), b);
    };

    if (startsWith ({ 0xef, 0xbb, 0xbf }))
        return ByteOrderMark::utf8;
    // Tested before the UTF-16 marks: ff fe 00 00 also starts with ff fe, and the shorter test
    // would claim it first.
    if (startsWith ({ 0xff, 0xfe, 0x00, 0x00 }))
        return ByteOrderMark::utf32LittleEndian;
    if (startsWith ({ 0x00, 0x00, 0xfe, 0xff }))
        return ByteOrderMark::utf32BigEndian;
    if (startsWith ({ 0xff, 0xfe }))
        return ByteOrderMark::utf16LittleEndian;
    if (startsWith ({ 0xfe, 0xff }))
        return ByteOrderMark::utf16BigEndian;
    return ByteOrderMark::none;
}

ProjectFormat::ByteOrderMark ProjectFormat::detectByteOrderMark (const juce::MemoryBlock& data)
{
    return detectByteOrderMark (data.getData(), data.getSize());
}

// The dots come on top of the limit: "abcdef" cut to 4 gives "abcd...", 7 characters long. A text
// of exactly the limit stays whole.
juce::String ProjectFormat::abbreviate (const juce::String& text, int maxLength)
{
    return maxLength < text.length() ? text.substring (0, maxLength) + "..." : text;
}

//==============================================================================
void ProjectFormat::addCurvePoints (Automation& curve, const SampledCurve& samples)
{
    // A sixteenth of a quarter note: the value holds until this long before the next sample.
    constexpr int64_t holdMargin = 44100000;

    // With samples at 0 and 705600000, one quarter note apart, the first value is set at 0 and
    // again at 705600000 - 44100000 = 661500000, so the change falls in the last sixteenth of the
    // gap. A gap no longer than the margin gets no second point, which would land on the sample
    // itself or before it.
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const auto& sample = samples[i];
        curve.addPoint (sample.position, sample.value, false);
        if (i + 1 < samples.size() && samples[i + 1].position - sample.position > holdMargin)
            curve.addPoint (samples[i + 1].position - holdMargin, sample.value, false);
    }
    curve.simplify (0, 0, false, 0.002, 0.05);
}
