// Installs the voice of a verified voice package into the voices' folder: lets go of the voice's
// runtimes, prepares the voice's folder (linked to a folder elsewhere when the user chose one)
// and writes the package's entries with version-dependent container names. Every entry, and the
// room the entries declare, is checked before anything is written; each entry must be exactly
// the size it declares, every write goes beside its target and is renamed over it, and an
// installed copy of the same version is removed only once the new one is in place.
// Runs on the installer's worker thread; reports through the callbacks it is given.
#pragma once

#include "services/packages/SignedPackage.h"

#include <functional>
#include <memory>

class DatabaseModel;

class VoiceInstallation
{
public:
    struct Reporter
    {
        std::function<void (double)> progress;
        std::function<void (const juce::String&)> status;
    };

    // The installed version of the package's voice may be null (not installed yet).
    VoiceInstallation (SignedPackage& package, std::shared_ptr<DatabaseModel> installedVersion,
                       juce::File destination, juce::File databasesFolder);

    // The failure's text, or ok once every file is in place.
    juce::Result run (const Reporter& reporter);

    // The voice's folder name: blanks become "_", and a middle dot follows.
    static juce::String voiceFolderName (const juce::String& voiceName);
    // The installed name of a container entry, optionally for a version ("voice.2a1.qlv").
    static juce::File containerFile (const juce::File& entryTarget, const juce::String& versionText = {});

private:
    juce::Result checkPackage() const;
    void locateFolders();
    juce::Result prepareFolders();
    juce::Result writeEntries (const Reporter& reporter);

    SignedPackage& package;
    std::shared_ptr<DatabaseModel> installedVersion;
    juce::File destination, databasesFolder, catalogueFolder, dataFolder;
    SignedPackage::PackageInfo info;
    double base = 0.1, divisor = 1.1;
};
