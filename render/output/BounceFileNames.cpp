#include "render/output/BounceFileNames.h"

namespace LRS::BounceFileNames
{
namespace
{
const juce::StringArray knownExtensions { ".qlp", ".qla", ".qlpk", ".mid", ".midi", ".ust", ".vpr", ".vsq", ".vsqx", ".ccs",
                                          ".wav", ".aac", ".mp3", ".flac", ".ogg", ".ape", ".aiff", ".txt", ".json", ".xml" };

juce::File withWavExtension (const juce::File& file)
{
    const auto name = file.getFileName();
    const auto dot = name.lastIndexOfChar ('.');
    const auto extension = dot >= 0 ? name.substring (dot) : juce::String();
    if (knownExtensions.contains (extension, false))
        return file.getSiblingFile (name.substring (0, dot) + ".wav");
    return file.getSiblingFile (name + ".wav");
}
} // namespace

juce::String makeTrackNameSafe (const juce::String& trackName)
{
    juce::String safe;
    for (auto character : trackName)
        safe += (character == '/' || character == '\\' || character < 0x20 || character == 0x7f) ? juce::juce_wchar ('_') : character;
    if (safe.startsWithChar ('~'))
        safe = "_" + safe.substring (1);
    if (safe.containsOnly ("."))
        safe = safe.replaceCharacter ('.', '_');
    return safe;
}

juce::File getOutputFile (const Project::RenderConfiguration& config, const juce::String* trackName, bool aspiration)
{
    const auto folder = config.getDestinationFolder();
    auto name = config.filename;
    if (name.endsWith (".wav"))
        name = name.substring (0, name.lastIndexOf (".wav"));
    if (! name.contains ("%t") && ! name.contains ("%T"))
        name += "_%T";

    if (trackName == nullptr)
    {
        name = name.replace ("%t", mixDownName).replace ("%T", mixDownName);
    }
    else
    {
        const auto safe = makeTrackNameSafe (*trackName);
        name = name.replace ("%t", safe).replace ("%T", safe.replace (" ", "_").replace ("\t", "_"));
    }
    const auto isAspirationFile = config.aspirationFormat == Project::RenderConfiguration::asFiles
                                  || config.aspirationFormat == Project::RenderConfiguration::asIsolatedFiles;
    if (aspiration && isAspirationFile)
        name += "_Asp";

    const auto file = withWavExtension (folder.getChildFile (name));
    return file.isAChildOf (folder) ? file : juce::File();
}

juce::File makeDistinct (const juce::File& file, const juce::Array<juce::File>& taken)
{
    auto candidate = file;
    for (int n = 2; taken.contains (candidate); ++n)
        candidate = file.getSiblingFile (file.getFileNameWithoutExtension() + "_" + juce::String (n) + file.getFileExtension());
    return candidate;
}
} // namespace LRS::BounceFileNames
