// The window's share of a fired command, after the application model has carried out its own:
// the focused view gets it, and the tool windows open; and the question about a newer studio.
#include "app/MainComponent.h"

#include "app/AboutWindow.h"
#include "app/PerformanceTuningWindow.h"
#include "app/MainWindow.h"
#include "appmodel/ApplicationCommands.h"
#include "appmodel/ApplicationSettings.h"
#include "appmodel/ApplicationUIModel.h"
#include "appmodel/HelpPage.h"
#include "ui/arrangement/ArrangementView.h"
#include "services/updates/ProgramUpdateCheck.h"
#include "services/updates/UpdateManager.h"
#include "ui/trackeditor/BlickBasedEditor.h"

void MainComponent::handleCommand (const juce::ApplicationCommandTarget::InvocationInfo& info)
{
    const auto id = info.commandID;
    const auto editorFocused = trackEditor != nullptr && trackEditor->hasKeyboardFocus (true);
    if (BlickBasedEditor::takesCommandWithoutFocus (id) || editorFocused)
    {
        if (trackEditor != nullptr)
            trackEditor->handleCommand (info);
    }
    else if (arrangementView != nullptr && arrangementView->hasKeyboardFocus (true))
        arrangementView->handleCommand (info);

    switch (id)
    {
        case ApplicationCommands::miscHelp:
            if (const auto address = HelpPage::getAddress(); address.isNotEmpty())
                applicationModel->openOnDesktop (address);
            break;
        case ApplicationCommands::miscAbout: openAboutWindow(); break;
        case ApplicationCommands::miscPerformanceTuner: openPerformanceTuningWindow(); break;
        default:
            if (const auto* panel = ApplicationCommands::getPanelKind (id))
                applicationModel->getUIModel().getSidePanelContainer().togglePanel (*panel);
            break;
    }
}

void MainComponent::openAboutWindow()
{
    // One About window per main window: a second "About" shows a fresh one.
    delete aboutWindow.getComponent();
    // The About window may outlive this component.
    aboutWindow = new AboutWindow (findColour (juce::ResizableWindow::backgroundColourId), this,
                                   [main = juce::Component::SafePointer<MainComponent> (this)] (const juce::File& folder)
                                   {
                                       if (main != nullptr)
                                           main->applicationModel->openOnDesktop (folder.getFullPathName());
                                   });
}

void MainComponent::openPerformanceTuningWindow()
{
    delete tunerWindow.getComponent();
    tunerWindow = new PerformanceTuningWindow (findColour (juce::ResizableWindow::backgroundColourId), this, []
                                               {
                                                   // Every open window's live rendering starts again with the new settings.
                                                   if (auto* app = dynamic_cast<QLStudioApplication*> (juce::JUCEApplication::getInstance()))
                                                       for (auto* window : app->getMainWindows())
                                                           if (auto* model = window->getApplicationModel())
                                                               model->restartLiveRenderingSystem();
                                               });
}

void MainComponent::checkUpdateAsync (UpdateManager& updates)
{
    // Turned off, nothing is asked: the request itself tells the service about this computer.
    if (! ApplicationSettings::getInstance().getCheckUpdateOnStartup())
        return;
    // The program's version as the update service counts it: one byte each for major, minor, patch.
    const auto parts = juce::StringArray::fromTokens (ApplicationModel::versionText, ".", {});
    const auto version = (parts[0].getIntValue() << 16) | (parts[1].getIntValue() << 8) | parts[2].getIntValue();
    updateCheck = std::make_unique<ProgramUpdateCheck> (updates.makeRequest (productName, version), [this, version, manager = juce::WeakReference<UpdateManager> (&updates)] (bool newer)
    {
        // The user may have turned the check off while it ran.
        if (! newer || ! ApplicationSettings::getInstance().getCheckUpdateOnStartup())
            return;
        applicationModel->getDialogs().askOkCancel (juce::translate ("Update"), juce::translate (newerVersionQuestion), juce::translate ("Yes"),
                                                    juce::translate ("Cancel"), [version, manager] (int answer)
                                                    {
                                                        // The download goes where the update manager puts files that are no voice package.
                                                        if (answer == 1 && manager != nullptr)
                                                            manager->queueUpdate (productName, version);
                                                    });
    });
}

AboutWindow* MainComponent::getAboutWindow() const noexcept
{
    return aboutWindow.getComponent();
}

PerformanceTuningWindow* MainComponent::getPerformanceTuningWindow() const noexcept
{
    return tunerWindow.getComponent();
}
