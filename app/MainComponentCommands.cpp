// The window's share of a fired command, after the application model has carried out its own:
// the focused view gets it, and the tool windows open.
#include "app/MainComponent.h"

#include "app/AboutWindow.h"
#include "appmodel/ApplicationCommands.h"
#include "appmodel/ApplicationUIModel.h"
#include "ui/arrangement/ArrangementView.h"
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
        case ApplicationCommands::miscHelp: juce::URL (helpPageAddress).launchInDefaultBrowser(); break;
        case ApplicationCommands::miscAbout: openAboutWindow(); break;
        default:
            if (const auto* panel = ApplicationCommands::getPanelKind (id))
                applicationModel->getUIModel().getSidePanelContainer().togglePanel (*panel);
            // The performance tuner comes with its own window's contents.
            else if (id == ApplicationCommands::miscPerformanceTuner)
                applicationModel->postStatusBarMessage (
                    juce::String ("\"_\" is not available yet.").replace ("_", applicationModel->getCommandManager()->getNameOfCommand (id)), true);
            break;
    }
}

void MainComponent::openAboutWindow()
{
    // One About window per main window: a second "About" shows a fresh one.
    delete aboutWindow.getComponent();
    aboutWindow = new AboutWindow (findColour (juce::ResizableWindow::backgroundColourId), this);
}

AboutWindow* MainComponent::getAboutWindow() const noexcept
{
    return aboutWindow.getComponent();
}
