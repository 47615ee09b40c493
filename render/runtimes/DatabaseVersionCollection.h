// The installed versions of one voice, read from the voice's folder of the databases folder.
// Unchanged after construction; shared between threads by shared pointers.
#pragma once

#include "render/runtimes/DatabaseModel.h"

#include <vector>

class DatabaseVersionCollection
{
public:
    // A file of this name in a voice folder holds the path of the folder with its containers.
    static constexpr const char* redirectFileName = "redirect.txt";
    static constexpr const char* containerPattern = "*.qlv";

    explicit DatabaseVersionCollection (const juce::File& voiceFolder);

    // The first model of exactly this version, or null.
    std::shared_ptr<DatabaseModel> getVersion (const DatabaseVersionNumber& number) const;
    // The model of the latest version: the one every reference to "the current version" sings.
    std::shared_ptr<DatabaseModel> getCurrentVersion() const { return getVersion (latestVersion); }

    juce::String name;
    juce::String vendor;
    juce::File folder;
    DatabaseVersionNumber latestVersion;
    DatabaseVersionNumber latestReleaseVersion;
    std::vector<std::shared_ptr<DatabaseModel>> models;
};
