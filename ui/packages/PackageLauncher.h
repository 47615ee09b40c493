// Opens the panel a package file asks for on a parent component: the installer wizard for a
// voice package, the update panel for an update package; and the uninstall panel of an installed
// voice. Keeps the last panel of each kind,
// deleting the earlier one when it opens the next. The main window and the update manager's
// installers launch packages through it. Message thread only.
#pragma once

#include "ui/packages/InstallerTaskPanel.h"

class VoiceInstallerPanel;
class VoiceUninstallPanel;
class VoiceUpdatePanel;

class PackageLauncher
{
public:
    PackageLauncher();
    ~PackageLauncher();

    // Empty when a panel took the package: its outcome then reaches options.onComplete.
    // Otherwise why the file was refused, for the caller to show; nothing is called.
    juce::String launch (juce::Component& parent, const juce::File& file, InstallerTaskPanel::LaunchOptions options);

    // Opens the uninstall panel for one version of an installed voice or every version ("-1"),
    // which asks the user first.
    void uninstall (juce::Component& parent, const juce::String& voiceName, const juce::String& versionText,
                    InstallerTaskPanel::LaunchOptions options = {});

    // Deletes the panels (before the component they float on goes).
    void closePanels();

    VoiceInstallerPanel* getInstallerPanel() const noexcept { return installerPanel.get(); }
    VoiceUpdatePanel* getUpdatePanel() const noexcept { return updatePanel.get(); }
    VoiceUninstallPanel* getUninstallPanel() const noexcept { return uninstallPanel.get(); }

private:
    std::unique_ptr<VoiceUpdatePanel> updatePanel;
    std::unique_ptr<VoiceInstallerPanel> installerPanel;
    std::unique_ptr<VoiceUninstallPanel> uninstallPanel;

    JUCE_DECLARE_NON_COPYABLE (PackageLauncher)
};
