// Importing an inline score through a format's load wrapper, as the studio opens a file.
#pragma once

#include "formats/tests/FormatTestSupport.h"

namespace format_test
{
struct Imported
{
    std::unique_ptr<Project> project;
    juce::String error;
    juce::String path; // of the file the score was written to
};

template <typename Format>
Imported importFile (const juce::String& fileName, const juce::MemoryBlock& bytes)
{
    const ScratchFolder scratch;
    const auto file = scratch.file (fileName);
    file.replaceWithData (bytes.getData(), bytes.getSize());
    Format format;
    auto project = ProjectFormat::loadProject (format, file);
    return { std::move (project), format.error, file.getFullPathName() };
}

// A zip archive of the members (name, text), as a VPR score is.
inline juce::MemoryBlock zipOf (std::initializer_list<std::pair<const char*, juce::String>> members)
{
    juce::ZipFile::Builder builder;
    for (const auto& [name, text] : members)
        builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 9, name, juce::Time());
    juce::MemoryOutputStream stream;
    builder.writeToStream (stream, nullptr);
    return stream.getMemoryBlock();
}

template <typename Format>
Imported importFile (const juce::String& fileName, const juce::String& text)
{
    return importFile<Format> (fileName, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}
} // namespace format_test
