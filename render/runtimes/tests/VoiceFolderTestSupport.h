// Test support: a temporary databases folder filled with tiny synthetic standard voices that name
// themselves and their version, made by the project's own voice writer.
#pragma once

#include "render/runtimes/VoiceDatabaseNames.h"
#include "tools/synthvoice/standard_voice.h"

#include <juce_core/juce_core.h>

#include <map>
#include <string>

namespace voice_folder_test
{
struct VoiceFolder
{
    VoiceFolder() { root.getFile().createDirectory(); }

    // Writes <voice folder>/<file> as a container of that voice name and version text, with any
    // further identity entries given (languages, vocal modes ...).
    juce::File addVersion (const juce::String& folderName, const juce::String& fileName, const juce::String& name,
                           const juce::String& version, const juce::String& vendor = {},
                           const std::map<std::string, std::string>& entries = {})
    {
        auto voice = synthvoice::make_standard_voice (1, 1, 4, 2, 2);
        voice.raw_entries[VoiceDatabaseNames::nameEntry] = name.toStdString();
        voice.raw_entries[VoiceDatabaseNames::versionEntry] = version.toStdString();
        if (vendor.isNotEmpty())
            voice.raw_entries[VoiceDatabaseNames::vendorEntry] = vendor.toStdString();
        for (const auto& [entry, text] : entries)
            voice.raw_entries[entry] = text;
        const auto bytes = synthvoice::write_standard_voice (voice);
        auto folder = root.getFile().getChildFile (folderName);
        folder.createDirectory();
        auto file = folder.getChildFile (fileName);
        file.replaceWithData (bytes.data(), bytes.size());
        return file;
    }

    juce::File getFolder() const { return root.getFile(); }

    juce::TemporaryFile root { juce::String(), juce::File::tempDirectory };
};
} // namespace voice_folder_test
