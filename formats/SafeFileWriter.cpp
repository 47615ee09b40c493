#include "formats/SafeFileWriter.h"

#include <cstring>
#include <optional>

namespace
{
// juce::TemporaryFile names the temporary of "<stem><extension>" as
// ".<stem>_temp<lowercase hex><extension>"; when that name is taken it appends a number, after
// an underscore where the name ends in a digit.
constexpr const char* temporaryMark = "_temp";

bool isTemporaryTag (const juce::String& tag)
{
    const auto hex = tag.upToFirstOccurrenceOf ("_", false, false);
    const auto number = tag.fromFirstOccurrenceOf ("_", false, false);
    return hex.isNotEmpty() && hex.containsOnly ("0123456789abcdef")
           && (hex == tag || (number.isNotEmpty() && number.containsOnly ("0123456789")));
}

// The name of the target whose temporary the file is named as; none when it is named as none.
std::optional<juce::String> parseTargetName (const juce::File& file)
{
    const auto name = file.getFileName();
    const auto dot = name.lastIndexOfChar ('.');
    const auto extension = dot > 0 ? name.substring (dot) : juce::String();
    const auto base = name.dropLastCharacters (extension.length());
    const auto mark = base.lastIndexOf (temporaryMark);
    if (! base.startsWithChar ('.') || mark < 1 || ! isTemporaryTag (base.substring (mark + (int) std::strlen (temporaryMark))))
        return std::nullopt;
    const auto target = base.substring (1, mark) + extension;
    return target.isNotEmpty() ? std::optional (target) : std::nullopt;
}
} // namespace

namespace SafeFileWriter
{
bool write (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writeContent)
{
    if (target.isDirectory())
        return false;

    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream stream (temporary.getFile(), 16384);
        if (! stream.openedOk() || ! writeContent (stream))
            return false;

        stream.flush(); // also syncs the file to the disk
        if (stream.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

bool isLeftoverTemporary (const juce::File& file)
{
    return parseTargetName (file).has_value();
}

juce::String targetNameOf (const juce::File& file)
{
    return parseTargetName (file).value_or (juce::String());
}

juce::Array<juce::File> leftoverTemporariesOf (const juce::File& target)
{
    auto found = target.getParentDirectory().findChildFiles (juce::File::findFiles, false, ".*");
    found.removeIf ([&] (const juce::File& file) { return parseTargetName (file) != target.getFileName(); });
    return found;
}
} // namespace SafeFileWriter
