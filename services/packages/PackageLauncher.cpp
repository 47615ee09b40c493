/*
 * Opens the panel that suits a package file and holds at most one panel each for installing,
 * updating and uninstalling. launch reads the package and passes its ownership to the panel; false
 * means that the version requirement failed or the type has no panel.
 */
#include "services/packages/PackageLauncher.h"

#include "services/packages/SignedPackage.h"
#include "services/packages/VoiceInstallerPanel.h"
#include "services/packages/VoiceUninstallPanel.h"
#include "services/packages/VoiceUpdatePanel.h"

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
    // Reset first, because the assignment alone would build the new panel while the old one still
    // exists.
    uninstallPanel.reset();
    uninstallPanel = std::make_unique<VoiceUninstallPanel> (parent, voiceName, std::move (options), versionText);
}

bool PackageLauncher::launch (juce::Component& parent, const juce::File& file, InstallerTaskPanel::LaunchOptions options)
{
    // Read before any panel is touched, so a refused file leaves the open panels as they are.
    auto package = std::make_unique<SignedPackage> (file);
    if (! package->checkEditorVersionRequirement())
        return false;
    if (! options.onComplete)
        options.onComplete = [] (bool) {};
    if (package->getPackageType() == SignedPackage::voicePackage)
    {
        installerPanel.reset();
        installerPanel = std::make_unique<VoiceInstallerPanel> (parent, std::move (package));
        installerPanel->onComplete = std::move (options.onComplete);
        return true;
    }
    if (package->getPackageType() == SignedPackage::updatePackage)
    {
        updatePanel.reset();
        updatePanel = std::make_unique<VoiceUpdatePanel> (parent, std::move (package), std::move (options));
        return true;
    }
    return false;
}
