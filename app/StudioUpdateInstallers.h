// What the update manager needs of the studio: downloaded voice packages go to the first main
// window's package installer, messages to its dialogs, other downloads into the downloads
// folder, shown in the desktop's file manager. Message thread only.
#pragma once

#include "app/MainWindow.h"
#include "services/updates/UpdateManager.h"

class StudioUpdateInstallers : public UpdateManager::Installers
{
public:
    using WindowFinder = std::function<QLStudioApplication::MainWindow*()>;

    // The running studio's first main window.
    static QLStudioApplication::MainWindow* firstMainWindow();

    explicit StudioUpdateInstallers (WindowFinder findWindow = firstMainWindow) : window (std::move (findWindow)) {}

    // Started only when the window's installer took the package; a package it refuses (none of
    // the studio's kinds, a newer editor needed) would otherwise never call back and the queue
    // would wait for it for good.
    Launch launchInstaller (const juce::File& package, const juce::String& productName, bool lastFileOfTask,
                            std::function<void (bool)> onComplete) override;
    void showMessage (const juce::String& title, const juce::String& text) override;
    juce::File getDownloadsFolder() override;
    // Opens the folder that holds the file.
    void revealToUser (const juce::File& file) override;

private:
    WindowFinder window;
};
