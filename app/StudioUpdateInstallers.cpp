/*
 * Connects the update manager to a main window, which is looked up through `window` at each use
 * and never stored, so a window closed between two calls is not used again. Without a window an
 * installation cancels the queue, and messages and folder requests are dropped.
 */
#include "app/StudioUpdateInstallers.h"

#include "app/QLStudioApplication.h"
#include "appmodel/ApplicationPaths.h"

QLStudioApplication::MainWindow* StudioUpdateInstallers::firstMainWindow()
{
    // The cast gives null when the running application is of another type, or when there is none.
    if (auto* app = dynamic_cast<QLStudioApplication*> (juce::JUCEApplication::getInstance()))
        return app->getMainWindows().getFirst();
    return nullptr;
}

UpdateManager::Installers::Launch StudioUpdateInstallers::launchInstaller (const juce::File& package, const juce::String&, bool lastFileOfTask,
                                                                           std::function<void (bool)> onComplete)
{
    auto* target = window();
    if (target == nullptr)
        return Launch::cancelQueue;
    // A refused package calls onComplete with false at once, which leaves the queue as it is;
    // answering cancelQueue then empties it.
    return target->launchPackageInstaller (package, std::move (onComplete), lastFileOfTask) ? Launch::started : Launch::cancelQueue;
}

void StudioUpdateInstallers::showMessage (const juce::String& title, const juce::String& text)
{
    // The title is translated here because showWarning shows it as given; the text must arrive
    // ready to show.
    if (auto* target = window())
        if (auto* model = target->getApplicationModel())
            model->getDialogs().showWarning (juce::translate (title), text);
}

void StudioUpdateInstallers::revealToUser (const juce::File& file)
{
    // A directory is opened itself, a file through its parent.
    if (auto* target = window())
        if (auto* model = target->getApplicationModel())
            model->openOnDesktop ((file.isDirectory() ? file : file.getParentDirectory()).getFullPathName());
}

juce::File StudioUpdateInstallers::getDownloadsFolder()
{
    return ApplicationPaths::getDownloadsFolder();
}
