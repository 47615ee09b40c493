// Removes an installed voice after the user confirms: one version (its container file) or the
// whole voice ("-1": its folder in the databases folder and the folder its files lie in). The
// voice's only version goes with the whole voice: what stays behind (an update's backup of the
// container it replaced, the package's information and notes) is no voice the catalogue can
// use or offer to remove. Only folders the catalogue resolved and that have the shape the
// installer gives them are deleted.
// A task panel titled "Uninstall"; its worker does the removal.
#pragma once

#include "ui/packages/InstallerTaskPanel.h"

class DatabaseVersionCollection;

class VoiceUninstallPanel : public InstallerTaskPanel
{
public:
    VoiceUninstallPanel (juce::Component& parent, const juce::String& voiceName, LaunchOptions options,
                         const juce::String& versionText = "-1");
    ~VoiceUninstallPanel() override;

    const juce::String& getDisplayName() const noexcept { return displayName; }

    // The folders removing the whole voice deletes, entry folder first; empty when a folder is
    // not one the catalogue and the installer could have made (nothing is deleted then).
    static juce::Array<juce::File> foldersToDelete (const DatabaseVersionCollection& voice, const juce::File& databasesFolder);

private:
    void run() override;
    bool removeVersion() const;
    bool isOnlyVersion() const;
    bool removeVoice() const;

    juce::String voiceName, versionText, displayName;
};
