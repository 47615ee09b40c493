// What the update manager needs of the studio: downloaded voice packages go to the first main
// window's package installer, messages to its dialogs, other downloads into the downloads
// folder, shown in the desktop's file manager. Message thread only.
#pragma once

#include "services/updates/UpdateManager.h"

class StudioUpdateInstallers : public UpdateManager::Installers
{
public:
    Launch launchInstaller (const juce::File& package, const juce::String& productName, bool lastFileOfTask,
                            std::function<void (bool)> onComplete) override;
    void showMessage (const juce::String& title, const juce::String& text) override;
    juce::File getDownloadsFolder() override;
    void revealToUser (const juce::File& file) override { file.revealToUser(); }
};
