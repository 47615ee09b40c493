/*
 * Applies an update package to an installed voice on a worker thread. run checks the package and
 * the installed version before it touches a file, then has the voice withheld, writes the loose
 * files and finally deals with the container. A package with a base version carries a delta,
 * merged into a copy that then takes the installed file's place; without one it carries a whole
 * container. Both ways set the old container aside under another name. After the withholding, each
 * way out of run must post a rescan and a restore, which fail and the ending do.
 */
#include "ui/packages/VoiceUpdatePanel.h"

#include "engine/container/container.h"
#include "engine/container/filestream.h"
#include "engine/container/memstream.h"
#include "render/runtimes/DatabaseManager.h"
#include "render/runtimes/QLR2DatabaseModel.h"
#include "services/packages/PackageFiles.h"
#include "services/packages/PackageMessages.h"
#include "services/packages/VoiceInstallation.h"
#include "services/packages/VoiceRelease.h"
#include "ui/toolkit/CustomModalDialog.h"

#include <filesystem>

namespace
{
constexpr int readBlockSize = 1048576;
// A delta holds the changed entries of a container, merged from memory.
constexpr juce::int64 maximumDeltaSize = (juce::int64) 1 << 30;
const char* const accessFailure = "Failed to access the installed product.";
const char* const decompressFailure = "Failed to decompress.";

// A file already at the target is replaced, so an older backup gives way to the new one. Errors
// come back as false, not as exceptions.
bool renameFile (const juce::File& from, const juce::File& to)
{
    std::error_code error;
    std::filesystem::rename (from.getFullPathName().toStdString(), to.getFullPathName().toStdString(), error);
    return ! error;
}

// Every entry of the update lands in the installed container: frame tables are made anew with
// the update's frames, an empty entry is a deletion, any other replaces the installed one.
bool mergeInto (nofs::container& installed, nofs::container& update, const std::function<void (double)>& onProgress)
{
    const auto names = update.list_files();
    for (size_t k = 0; k < names.size(); ++k)
    {
        const auto& name = names[k];
        nofs::frame_specs specs;
        std::string text;
        // This succeeds for frame tables only and so tells them from plain entries. A table
        // without frames is still created, just left empty.
        if (update.read_frame_format (name, &specs, nullptr, &text))
        {
            const auto frames = update.read_frames (name, 0, -1);
            if (! installed.create_frame_table (name, specs, text) || (! frames.empty() && ! installed.append_frames (name, frames)))
                return false;
        }
        else
        {
            const auto content = update.read_file (name);
            // Deleting an entry the installed container does not have counts as done.
            if (content.empty() ? (installed.exists (name) && ! installed.remove (name)) : ! installed.write_file (name, content))
                return false;
        }
        // The merge fills the second half of the bar, where reading the delta left off: four
        // entries report 0.5, 0.625, 0.75 and 0.875.
        onProgress (0.5 + 0.5 * (double) k / (double) names.size());
    }
    return installed.flush();
}
} // namespace

VoiceUpdatePanel::VoiceUpdatePanel (juce::Component& parent, std::unique_ptr<SignedPackage> p, LaunchOptions options)
    : InstallerTaskPanel (parent, [&options] {
          options.title = "Voice Update";
          return options;
      }()),
      package (std::move (p))
{
    // The empty question and the false mean that the update goes ahead without asking.
    launch ({}, false);
}

VoiceUpdatePanel::~VoiceUpdatePanel()
{
    stopThread (-1); // the worker reads the package
}

juce::File VoiceUpdatePanel::backupFileOf (const juce::File& container)
{
    return container.getSiblingFile (container.getFileName() + ".backup");
}

// Ends the run with a message. releasedVoice stays empty until run has tried to withhold the
// voice; from then on each failure passes the name, or the voice would stay withheld. The rescan
// also takes in loose files that were already written.
void VoiceUpdatePanel::fail (const juce::String& text, const juce::String& releasedVoice)
{
    if (releasedVoice.isNotEmpty())
        juce::MessageManager::callAsync ([releasedVoice] {
            DatabaseManager::getInstance()->rescan();
            VoiceRelease::restore (releasedVoice);
        });
    abortWithMessage (text);
}

void VoiceUpdatePanel::run()
{
    const auto info = package->readPackageInfo();
    setStatusMessage (PackageMessages::fill ("Updating _...", { info.name }));
    if (info.name.isEmpty())
        return fail (info.problem.isNotEmpty() ? info.problem : juce::String ("Package content is missing."), {});
    if (! package->verifyArchiveDigest (nullptr))
        return fail ("The package is damaged or was not signed by its publisher.", {});
    if (const auto excess = package->describeExcessEntries(); excess.isNotEmpty())
        return fail (excess, {});
    if (const auto unsafe = package->findUnsafeEntry(); unsafe >= 0)
        return fail ("The package holds a file it may not install: " + package->getEntryName (unsafe), {});

    const auto model = DatabaseManager::getInstance()->findModel (info.name, "-1");
    const auto* installed = dynamic_cast<const QLR2DatabaseModel*> (model.get());
    const auto collection = model != nullptr ? model->getCollection() : nullptr;
    if (installed == nullptr || collection == nullptr)
        return fail (PackageMessages::fill ("This update requires _ to be installed.", { info.name }), {});
    // A base version of 0 or less names no version: the update replaces whatever is installed.
    if (info.baseVersion > 0 && installed->getVersion().major != info.baseVersion)
        return fail (PackageMessages::fill ("This update requires _ (ver. _).", { info.name, PackageMessages::paddedVersion (info.baseVersion) }), {});
    // The room is checked for the unpacked size, before the voice is withheld or a file written.
    if (const auto room = PackageFiles::checkRoomFor (package->getTotalUncompressedSize(), collection->folder); room.failed())
        return fail (room.getErrorMessage(), {});

    setProgress (0.05);
    // Renders must have let go of the voice before its files change. Even when the wait fails the
    // name is passed on, so that the voice is restored.
    if (! VoiceRelease::withholdAndWait (info.name, "-1"))
        return fail ("The voice is still in use. Stop what is singing it and try again.", info.name);
    setProgress (0.1);

    const auto dataFolder = collection->folder;
    int containerEntry = -1;
    for (int i = 0; i < package->getNumEntries(); ++i)
    {
        if (! package->isFileEntry (i))
            continue;
        // The container is only noted here and handled after the loop, since the base version
        // decides how it is applied.
        if (package->getEntryName (i).endsWith (".nofs"))
        {
            containerEntry = i;
            continue;
        }
        auto stream = package->createEntryStream (i);
        const auto written = stream != nullptr ? PackageFiles::writeFile (*stream, dataFolder.getChildFile (package->getEntryName (i)), dataFolder)
                                               : juce::Result::fail (decompressFailure);
        if (written.failed())
            return fail (written.getErrorMessage(), info.name);
    }
    setProgress (0.2);

    if (containerEntry >= 0)
    {
        const auto outcome = info.baseVersion > 0 ? applyDelta (containerEntry, *installed)
                                                  : replaceContainer (containerEntry, *installed, dataFolder);
        if (outcome.failed())
            return fail (outcome.getErrorMessage(), info.name);
    }

    const auto name = info.name;
    const auto message = PackageMessages::fill ("_ has been updated to version _", { name, PackageMessages::paddedVersion (info.newVersion) });
    // Name, message and flag are copied, so the posted call reads nothing from the panel.
    const auto announce = showSuccessMessage;
    postEnding ([name, message, announce] {
        if (announce)
            CustomModalDialog::showMessageBoxAsync (CustomModalDialog::SuccessIcon, "Voice Update", message, {}, nullptr, nullptr);
        DatabaseManager::getInstance()->rescan();
        VoiceRelease::restore (name);
    },
                true);
}

// Reads the delta into memory, merges it into a copy of the installed container and swaps the two
// by renaming. Until the first rename the installed file is untouched, and each failure after the
// copy is made removes that copy.
juce::Result VoiceUpdatePanel::applyDelta (int containerEntry, const QLR2DatabaseModel& installed)
{
    auto entry = package->createEntryStream (containerEntry);
    if (entry == nullptr)
        return juce::Result::fail (decompressFailure);
    // The delta is merged from memory: it is read only when it is no larger than a delta can be,
    // and only as far as it declares.
    if (entry->getTotalLength() > maximumDeltaSize)
        return juce::Result::fail (decompressFailure);
    // The lower limit of 1 avoids a division by zero for an empty entry. Reading covers 0.2 to 0.5
    // of the bar, so half the delta shows as 0.35.
    const auto total = std::max<juce::int64> (1, entry->getTotalLength());
    auto memory = std::make_unique<nofs::memstream> ((uint64_t) readBlockSize);
    juce::int64 read = 0;
    const auto outcome = PackageFiles::copyChecked (*entry, [&] (const char* data, int length) {
        if (memory->write (data, (uint64_t) length) != (uint64_t) length)
            return false;
        read += length;
        setProgress (0.2 + 0.3 * (double) read / (double) total);
        return true;
    });
    if (outcome != PackageFiles::CopyOutcome::complete)
        return juce::Result::fail (decompressFailure);
    // Writing has left the position at the end; the container must be read from the start.
    memory->seek (0);
    nofs::container update (std::move (memory), false);
    if (! update.is_open())
        return juce::Result::fail (decompressFailure);

    // The merge goes into a copy: the installed container is replaced only by a whole result,
    // and stays beside it as the backup.
    const auto file = installed.getFile();
    const auto work = file.getSiblingFile (file.getFileName() + ".update");
    if (PackageFiles::copyFile (file, work, file.getParentDirectory().getParentDirectory()).failed())
        return juce::Result::fail (accessFailure);
    bool merged = false;
    {
        // The inner scope lets go of the work file before it is renamed or deleted, which Windows
        // can refuse for an open file. Closing is part of the test, so a copy that fails to close
        // is not installed.
        nofs::container target (std::make_unique<nofs::filestream> (work.getFullPathName().toStdString(), true), false);
        merged = target.is_open() && mergeInto (target, update, [this] (double value) { setProgress (value); }) && target.close();
    }
    if (! merged)
    {
        work.deleteFile();
        return juce::Result::fail ("Failed to update the installed product.");
    }
    const auto backup = backupFileOf (file);
    if (! renameFile (file, backup))
    {
        work.deleteFile();
        return juce::Result::fail (accessFailure);
    }
    // For a moment no file bears the container's name. If the second rename fails, the backup is
    // moved back so that the voice keeps its old container.
    if (! renameFile (work, file))
    {
        renameFile (backup, file);
        work.deleteFile();
        return juce::Result::fail (accessFailure);
    }
    return juce::Result::ok();
}

juce::Result VoiceUpdatePanel::replaceContainer (int containerEntry, const QLR2DatabaseModel& installed, const juce::File& dataFolder)
{
    // An installed container that cannot be opened stops the update before anything is renamed.
    if (installed.openContainer() == nullptr)
        return juce::Result::fail (accessFailure);
    const auto file = installed.getFile();
    // The old container is kept under a name made with its version. Where it already has that
    // name, no rename is needed.
    const auto kept = VoiceInstallation::containerFile (file, installed.getVersion().toString());
    if (kept != file && ! renameFile (file, kept))
        return juce::Result::fail (accessFailure);

    const auto target = VoiceInstallation::containerFile (dataFolder.getChildFile (package->getEntryName (containerEntry)));
    auto entry = package->createEntryStream (containerEntry);
    const auto written = entry != nullptr ? PackageFiles::writeFile (*entry, target, dataFolder) : juce::Result::fail (decompressFailure);
    // A write reported as good still has to have left a file; otherwise it is treated as a failure
    // and the old container is restored.
    if (written.failed() || ! target.existsAsFile())
    {
        // The old container goes back under its name: the voice stays as it was.
        if (kept != file && ! file.exists())
            renameFile (kept, file);
        return juce::Result::fail (decompressFailure);
    }
    return juce::Result::ok();
}
