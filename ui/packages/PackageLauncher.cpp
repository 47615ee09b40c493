/*
 * Opens the panel that fits a request and owns it, with one slot per kind. launch examines the
 * package file first and returns the reason for a refusal, or an empty string once a panel is
 * open; uninstall needs no package.
 */
#include "ui/packages/PackageLauncher.h"

#include "services/packages/SignedPackage.h"
#include "ui/packages/VoiceInstallerPanel.h"
#include "ui/packages/VoiceUninstallPanel.h"
#include "ui/packages/VoiceUpdatePanel.h"

PackageLauncher::PackageLauncher() = default;
PackageLauncher::~PackageLauncher()
{
    closePanels();
}

void PackageLauncher::closePanels()
{
    uninstallPanel.reset();
    updatePanel.reset();
    installerPanel.reset();
}

void PackageLauncher::uninstall (juce::Component& parent, const juce::String& voiceName, const juce::String& versionText,
                                 InstallerTaskPanel::LaunchOptions options)
{
    // Resetting first destroys the old panel before the new one is built; assignment alone would
    // do it afterwards.
    uninstallPanel.reset();
    uninstallPanel = std::make_unique<VoiceUninstallPanel> (parent, voiceName, std::move (options), versionText);
}

juce::String PackageLauncher::launch (juce::Component& parent, const juce::File& file, InstallerTaskPanel::LaunchOptions options)
{
    auto package = std::make_unique<SignedPackage> (file);
    // A refusal returns before any slot is touched, so open panels stay.
    if (auto refusal = package->describeRefusal(); refusal.isNotEmpty())
        return refusal;
    if (! options.onComplete)
        options.onComplete = [] (bool) {};
    if (package->getPackageType() == SignedPackage::voicePackage)
    {
        installerPanel.reset();
        installerPanel = std::make_unique<VoiceInstallerPanel> (parent, std::move (package));
        // This panel gets only onComplete, set after construction; the other options are not
        // passed on.
        installerPanel->onComplete = std::move (options.onComplete);
        return {};
    }
    // describeRefusal leaves only the two kinds.
    updatePanel.reset();
    updatePanel = std::make_unique<VoiceUpdatePanel> (parent, std::move (package), std::move (options));
    return {};
}
