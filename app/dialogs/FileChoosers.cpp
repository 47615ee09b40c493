#include "app/dialogs/FileChoosers.h"

#include "ui/windowsystem/WindowOwnership.h"
#include "ui/windowsystem/WindowShowing.h"

namespace
{
const char* const knownFileExtensions[] = { ".qlp", ".qla", ".qlpk", ".mid", ".midi", ".ust", ".vpr", ".vsq", ".vsqx", ".ccs",
                                            ".wav", ".aac", ".mp3", ".flac", ".ogg", ".ape", ".aiff", ".txt", ".json", ".xml" };

// One open chooser: the framework's chooser and an invisible modal component that keeps input
// away from the windows while a desktop dialog (a separate process) is open. Deletes itself
// after its answer has run.
class OpenFileChooser
{
public:
    OpenFileChooser (const juce::String& title, const juce::File& initialFile, const juce::String& filter, bool save,
                     std::function<void (juce::String)> answer)
        : onAnswer (std::move (answer))
    {
        const auto native = Dialogs::isNativeFileChooserAvailable();
        if (! native)
            warnOnceAboutBuiltInChooser();
        // An empty filter offers every file, as the desktop dialogs do.
        chooser = std::make_unique<juce::FileChooser> (title, initialFile, filter.isEmpty() ? "*" : filter, native);
        blocker.setName ("Dummy");
        blocker.setInterceptsMouseClicks (false, false);
        if (auto* top = juce::Desktop::getInstance().getComponent (0))
        {
            window = top;
            top->addChildComponent (blocker);
        }
        // Invisible, it cannot take the keyboard focus; being modal is what blocks the input.
        blocker.enterModalState (false, nullptr, false);
        const auto flags = save ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                      | juce::FileBrowserComponent::warnAboutOverwriting
                                : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
        chooser->launchAsync (flags, [this] (const juce::FileChooser& c) {
            const auto path = c.getResult() == juce::File() ? juce::String() : c.getResult().getFullPathName();
            // The chooser is still inside its own call here; the answer runs after it returned.
            juce::MessageManager::callAsync ([this, path] { finish (path); });
        });
        // The built-in chooser is a window of the studio's: it belongs to the window it blocks,
        // and stays where the framework placed it.
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent()))
        {
            windowsystem::ownByWindowBeneath (*box, window);
            windowsystem::showInPlace (*box);
        }
    }

    ~OpenFileChooser()
    {
        if (window != nullptr)
            window->removeChildComponent (&blocker);
    }

private:
    static void warnOnceAboutBuiltInChooser()
    {
        if (! std::exchange (Dialogs::builtInChooserAnnounced, true))
            juce::Logger::writeToLog ("WARNING: no desktop file dialog (zenity or kdialog) can be shown; using the built-in file chooser.");
    }

    void finish (const juce::String& path)
    {
        blocker.exitModalState (0);
        onAnswer (path);
        delete this;
    }

    std::function<void (juce::String)> onAnswer;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::Component blocker;
    juce::Component::SafePointer<juce::Component> window;
};
} // namespace

std::function<bool()> Dialogs::isNativeFileChooserAvailable = [] { return juce::FileChooser::isPlatformDialogAvailable(); };
bool Dialogs::builtInChooserAnnounced = false;

juce::String Dialogs::ensureSaveExtension (const juce::String& path, const juce::String& extension)
{
    if (path.isEmpty())
        return {};
    const juce::File file (path);
    if (file.hasFileExtension (extension))
        return path;
    const auto current = file.getFileExtension();
    for (const auto* known : knownFileExtensions)
        if (current == known)
            return file.withFileExtension (extension).getFullPathName();
    return file.getSiblingFile (file.getFileName() + "." + extension).getFullPathName();
}

void Dialogs::chooseFileToOpen (const juce::String& title, const juce::String& filter, std::function<void (juce::String)> onChosen)
{
    new OpenFileChooser (title, {}, filter, false, std::move (onChosen));
}

void Dialogs::chooseFileToSave (const juce::String& title, const juce::File& initialFile, const juce::String& extension, bool,
                                std::function<void (juce::String)> onChosen)
{
    new OpenFileChooser (title, initialFile, "*." + extension, true,
                         [extension, onChosen = std::move (onChosen)] (juce::String path) { onChosen (ensureSaveExtension (path, extension)); });
}
