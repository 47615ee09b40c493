#include "appmodel/ApplicationDialogs.h"

void ApplicationDialogs::askDiscardUnsavedChanges (const juce::String& title, std::function<void()> onDiscard)
{
    askOkCancel (title, "Discard unsaved changes?", "Discard", "Cancel", [onDiscard = std::move (onDiscard)] (int answer) {
        if (answer == 1)
            onDiscard();
    });
}

void ApplicationDialogs::chooseFileToOpen (const juce::String& title, const juce::String& patterns, std::function<void (juce::String)> onChosen)
{
    chooser = std::make_unique<juce::FileChooser> (juce::translate (title), juce::File(), patterns);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [onChosen = std::move (onChosen)] (const juce::FileChooser& c) {
                              if (c.getResult() != juce::File())
                                  onChosen (c.getResult().getFullPathName());
                          });
}

void ApplicationDialogs::chooseFileToSave (const juce::String& title, const juce::File& initialFile, const juce::String& extension,
                                           std::function<void (juce::String)> onChosen)
{
    chooser = std::make_unique<juce::FileChooser> (juce::translate (title), initialFile, "*." + extension);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting,
                          [onChosen = std::move (onChosen)] (const juce::FileChooser& c) {
                              if (c.getResult() != juce::File())
                                  onChosen (c.getResult().getFullPathName());
                          });
}

void ApplicationDialogs::showWarning (const juce::String& title, const juce::String& text, std::function<void()> onClose)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, text, "OK", nullptr,
                                            onClose ? juce::ModalCallbackFunction::create ([onClose] (int) { onClose(); }) : nullptr);
}

void ApplicationDialogs::askOkCancel (const juce::String& title, const juce::String& text, const juce::String& okText,
                                      const juce::String& cancelText, std::function<void (int)> onAnswer)
{
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, title, text, okText, cancelText, nullptr,
                                        juce::ModalCallbackFunction::create ([onAnswer = std::move (onAnswer)] (int r) { onAnswer (r); }));
}

void ApplicationDialogs::askYesNoCancel (const juce::String& title, const juce::String& text, const juce::String& yesText,
                                         const juce::String& noText, const juce::String& cancelText, std::function<void (int)> onAnswer)
{
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::QuestionIcon)
                       .withTitle (title)
                       .withMessage (text)
                       .withButton (yesText.isEmpty() ? "Yes" : yesText)
                       .withButton (noText.isEmpty() ? "No" : noText)
                       .withButton (cancelText.isEmpty() ? "Cancel" : cancelText);
    juce::AlertWindow::showAsync (options, [onAnswer = std::move (onAnswer)] (int r) { onAnswer (r); });
}

void ApplicationDialogs::askText (const juce::String& title, const juce::String& label, std::function<void (juce::String)> onText)
{
    auto* window = new juce::AlertWindow (title, {}, juce::MessageBoxIconType::NoIcon);
    window->addTextEditor ("text", {}, label);
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    window->enterModalState (true, juce::ModalCallbackFunction::create ([window, onText = std::move (onText)] (int result) {
                                 if (result == 1)
                                     onText (window->getTextEditorContents ("text"));
                             }),
                             true);
}

void ApplicationDialogs::selectMidiTracks (const juce::StringArray& trackNames, const juce::Array<int>& noteCounts,
                                           std::function<void (std::vector<bool>)> onChosen)
{
    // Until the shell's track chooser exists every track with notes is taken after a confirmation.
    askOkCancel ("Import...", "Import the tracks of the file?\n\n" + trackNames.joinIntoString ("\n"), "OK", "Cancel",
                 [noteCounts, onChosen = std::move (onChosen)] (int answer) {
                     std::vector<bool> chosen;
                     if (answer == 1)
                         for (const auto count : noteCounts)
                             chosen.push_back (count > 0);
                     onChosen (chosen);
                 });
}
