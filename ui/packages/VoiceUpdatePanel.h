// Applies an update package to the installed voice it names: verifies the package, lets go of
// the voice, copies the package's plain files into the voice's folder and brings the voice's
// container up to date, by merging the shipped container's entries (a delta update, worked on a
// copy that replaces the installed container only when whole, the old one kept as a backup) or
// by putting the shipped container in place of the installed one (kept under its versioned
// name). A task panel titled "Voice Update"; its worker does the update.
#pragma once

#include "ui/packages/InstallerTaskPanel.h"
#include "services/packages/SignedPackage.h"

class QLR2DatabaseModel;

class VoiceUpdatePanel : public InstallerTaskPanel
{
public:
    VoiceUpdatePanel (juce::Component& parent, std::unique_ptr<SignedPackage> package, LaunchOptions options);
    ~VoiceUpdatePanel() override;

    // Where a delta update keeps the container it replaced.
    static juce::File backupFileOf (const juce::File& container);

private:
    void run() override;
    // The failure's text, or ok.
    juce::Result applyDelta (int containerEntry, const QLR2DatabaseModel& installed);
    juce::Result replaceContainer (int containerEntry, const QLR2DatabaseModel& installed, const juce::File& dataFolder);
    void fail (const juce::String& text, const juce::String& releasedVoice);

    std::unique_ptr<SignedPackage> package;
};
