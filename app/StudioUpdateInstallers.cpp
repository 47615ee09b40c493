#include "app/StudioUpdateInstallers.h"

#include "app/QLStudioApplication.h"
#include "appmodel/ApplicationPaths.h"

namespace
{
QLStudioApplication::MainWindow* firstMainWindow()
{
    if (auto* app = dynamic_cast<QLStudioApplication*> (juce::JUCEApplication::getInstance()))
        return app->getMainWindows().getFirst();
    return nullptr;
}
} // namespace

UpdateManager::Installers::Launch StudioUpdateInstallers::launchInstaller (const juce::File& package, const juce::String&, bool,
                                                                           std::function<void (bool)> onComplete)
{
    auto* window = firstMainWindow();
    if (window == nullptr)
        return Launch::cancelQueue;
    window->launchPackageInstaller (package, std::move (onComplete));
    return Launch::started;
}

void StudioUpdateInstallers::showMessage (const juce::String& title, const juce::String& text)
{
    if (auto* window = firstMainWindow())
        if (auto* model = window->getApplicationModel())
            model->getDialogs().showWarning (juce::translate (title), text);
}

juce::File StudioUpdateInstallers::getDownloadsFolder()
{
    return ApplicationPaths::getDownloadsFolder();
}
