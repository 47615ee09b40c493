/*
 * Deletes a voice's files on a worker thread, after a question if the options ask for one. The
 * worker first has the voice withheld from renders, then deletes either one container file or the
 * voice's folders. The catalogue is rescanned and the voice restored in the posted ending, on
 * success and failure alike.
 */
#include "ui/packages/VoiceUninstallPanel.h"

#include "render/runtimes/DatabaseManager.h"
#include "services/packages/PackageFiles.h"
#include "services/packages/PackageMessages.h"
#include "services/packages/VoiceRelease.h"
#include "ui/toolkit/CustomModalDialog.h"

namespace
{
juce::String displayNameOf (const juce::String& voiceName, const juce::String& versionText)
{
    return versionText == "-1" ? voiceName : PackageMessages::fill ("_ (version _)", { voiceName, versionText });
}

// A link does not count as a folder, because deleting by way of one could reach files outside the
// voice.
bool isPlainFolder (const juce::File& folder)
{
    return folder.isDirectory() && ! PackageFiles::isSymbolicLink (folder);
}
} // namespace

VoiceUninstallPanel::VoiceUninstallPanel (juce::Component& parent, const juce::String& name, LaunchOptions options, const juce::String& version)
    : InstallerTaskPanel (parent, [&options] {
          // The title has to be in the options before the base class receives them, hence the
          // lambda in the initialiser.
          options.title = "Uninstall";
          return options;
      }()),
      voiceName (name), versionText (version), displayName (displayNameOf (name, version))
{
    setStatusMessage (PackageMessages::fill ("Uninstalling _...", { displayName }));
    launch (PackageMessages::fill ("Are you sure to uninstall _?", { displayName }), options.askForConfirmation);
}

VoiceUninstallPanel::~VoiceUninstallPanel()
{
    // run uses this class's own members, so the thread must end before they are destroyed; the
    // base destructor would be too late.
    stopThread (-1);
}

juce::Array<juce::File> VoiceUninstallPanel::foldersToDelete (const DatabaseVersionCollection& voice, const juce::File& databasesFolder)
{
    const auto& entry = voice.entryFolder;
    if (entry.getParentDirectory() != databasesFolder || ! isPlainFolder (entry))
        return {};
    if (voice.folder == entry)
        return { entry };
    // A voice installed elsewhere: its folder there carries the entry folder's name, holds
    // neither the databases folder nor the entry folder, and is no link.
    const auto& data = voice.folder;
    // With the databases in /voices and the entry /voices/Alto, data in /music/Alto passes and
    // /music/Other does not. The last test refuses a file system root, which is its own parent.
    if (data.getFileName() != entry.getFileName() || ! isPlainFolder (data) || databasesFolder.isAChildOf (data)
        || databasesFolder == data || data.getParentDirectory() == data)
        return {};
    return { entry, data };
}

bool VoiceUninstallPanel::removeVersion() const
{
    const auto voice = DatabaseManager::getInstance()->getCollection (voiceName);
    const auto model = voice != nullptr ? voice->getVersion (DatabaseVersionNumber::fromString (versionText)) : nullptr;
    if (model == nullptr)
        return false;
    const auto file = model->getFile();
    // A container outside the voice's own folder is left alone.
    if (file.getParentDirectory() != voice->folder)
        return false;
    // Gone already counts as removed.
    return (! file.existsAsFile() || file.deleteFile()) && ! file.existsAsFile();
}

// The named version must itself exist: otherwise an unknown version number would take a voice with
// a single other version down with it.
bool VoiceUninstallPanel::isOnlyVersion() const
{
    const auto voice = DatabaseManager::getInstance()->getCollection (voiceName);
    return voice != nullptr && voice->getVersion (DatabaseVersionNumber::fromString (versionText)) != nullptr
           && voice->getVersionNumbers().size() == 1;
}

bool VoiceUninstallPanel::removeVoice() const
{
    const auto voice = DatabaseManager::getInstance()->getCollection (voiceName);
    if (voice == nullptr)
        return false;
    const auto folders = foldersToDelete (*voice, DatabaseManager::getInstance()->getDatabasesFolder());
    if (folders.isEmpty())
        return false;
    bool removed = true;
    // The data folder first, so that a failure leaves the entry that still points at it.
    for (int i = folders.size(); --i >= 0;)
        removed = removed && folders[i].deleteRecursively (false) && ! folders[i].exists();
    return removed;
}

void VoiceUninstallPanel::run()
{
    setProgress (0.2);
    const auto released = VoiceRelease::withholdAndWait (voiceName, versionText);
    setProgress (0.4);
    const auto removed = versionText == "-1" || isOnlyVersion() ? removeVoice() : removeVersion();
    const auto succeeded = released && removed;
    if (succeeded)
        setProgress (1.0);
    const auto message = succeeded ? PackageMessages::fill ("_ has been successfully uninstalled.", { displayName })
                                   : PackageMessages::fill ("An error occurred when trying to uninstall _.", { displayName });
    // A failure is announced even when success messages are switched off.
    const auto announce = showSuccessMessage || ! succeeded;
    // The posted call works on copies, so it does not depend on the panel still being there.
    const auto name = voiceName;
    postEnding ([message, announce, succeeded, name] {
        if (announce)
            CustomModalDialog::showMessageBoxAsync (succeeded ? CustomModalDialog::SuccessIcon : CustomModalDialog::WarningIcon,
                                                    "Uninstall", message, {}, nullptr, nullptr);
        DatabaseManager::getInstance()->rescan();
        VoiceRelease::restore (name);
    },
                succeeded);
}
