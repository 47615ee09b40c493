/*
 * Carries a package from its checks to its written files in one pass through run, stopping at the
 * first failure. The package information read at the start gives the voice's name and version;
 * from the name come the catalogue folder, where the voice is looked up, and the data folder,
 * which takes the entries and may be the same one. Any installed copy is released before its files
 * are touched, and writeEntries then chooses each target name by comparing the new version with
 * those installed. The stored information, the two folders and the progress scale are shared by
 * these steps, so their order matters.
 */
#include "services/packages/VoiceInstallation.h"

#include "render/runtimes/DatabaseManager.h"
#include "render/runtimes/VoiceDatabaseNames.h"
#include "services/packages/PackageFiles.h"
#include "services/packages/VoiceRelease.h"

namespace
{
// Package entries carry the container format's own extension; installed, they carry the one the
// voice catalogue looks for.
constexpr const char* packageContainerExtension = "nofs";

// The dot is kept, so a pattern of the form "*.qlv" gives ".qlv"; containerFile relies on that to
// put a version directly in front.
juce::String installedContainerExtension()
{
    return juce::String (VoiceDatabaseNames::containerPattern).fromLastOccurrenceOf (".", true, false);
}

// writeEntries leaves its version numbers default-constructed when no collection is found, and
// this test reads them as "none installed".
bool isPresent (const DatabaseVersionNumber& version)
{
    return version.major > 0;
}

// The separator alone decides: a version written like 2a1 is not a release.
bool isRelease (const DatabaseVersionNumber& version)
{
    return version.separator == '.';
}
} // namespace

VoiceInstallation::VoiceInstallation (SignedPackage& p, std::shared_ptr<DatabaseModel> installed, juce::File destinationFolder,
                                      juce::File voicesFolder)
    : package (p), installedVersion (std::move (installed)), destination (std::move (destinationFolder)),
      databasesFolder (std::move (voicesFolder))
{
}

juce::String VoiceInstallation::voiceFolderName (const juce::String& voiceName)
{
    return voiceName.replaceCharacter (' ', '_') + juce::String::charToString ((juce::juce_wchar) 0x00B7);
}

juce::File VoiceInstallation::containerFile (const juce::File& entryTarget, const juce::String& versionText)
{
    // Only the last extension is replaced: "voice.nofs" becomes "voice.qlv" without a version and
    // "voice.2a1.qlv" with "2a1".
    const auto extension = installedContainerExtension();
    return entryTarget.withFileExtension (versionText.isEmpty() ? extension : versionText + extension);
}

juce::Result VoiceInstallation::checkPackage() const
{
    // The digest is not computed here: verifyArchiveDigest must have succeeded on the package
    // before run is called.
    if (! package.isVerified())
        return juce::Result::fail ("The package is damaged or was not signed by its publisher.");
    if (info.problem.isNotEmpty())
        return juce::Result::fail (info.problem);
    // The name becomes a folder name in locateFolders, so it has to pass before any path is built
    // from it.
    if (! PackageFiles::isSafeVoiceName (info.name))
        return juce::Result::fail ("The package names its voice \"" + info.name + "\", which no folder can be named.");
    if (const auto excess = package.describeExcessEntries(); excess.isNotEmpty())
        return juce::Result::fail (excess);
    // Every entry before anything is written: a package is installed whole or not at all.
    if (const auto unsafe = package.findUnsafeEntry(); unsafe >= 0)
        return juce::Result::fail ("The package holds a file it may not install: " + package.getEntryName (unsafe));
    return juce::Result::ok();
}

void VoiceInstallation::locateFolders()
{
    const auto folderName = voiceFolderName (info.name);
    catalogueFolder = databasesFolder.getChildFile (folderName);
    // Equal folders mean the voice lies directly in the catalogue; prepareFolders tests for this
    // to decide whether a link file is needed.
    dataFolder = destination == databasesFolder ? catalogueFolder : destination.getChildFile (folderName);
}

juce::Result VoiceInstallation::prepareFolders()
{
    const auto folderError = [] (const juce::File& folder) {
        return juce::Result::fail ("The voice's folder could not be made: " + folder.getFullPathName());
    };

    // Both places are examined before either folder is created, so a refusal here leaves the disk
    // as it was.
    for (const auto& folder : { catalogueFolder, dataFolder })
        if (PackageFiles::isSymbolicLink (folder) || (folder.exists() && ! folder.isDirectory()))
            return folderError (folder);
    // No folder already inside the voice's folder may lead out of it either.
    for (int i = 0; i < package.getNumEntries(); ++i)
        if (package.isFileEntry (i) && ! PackageFiles::liesSafelyBelow (dataFolder.getChildFile (package.getEntryName (i)), dataFolder))
            return juce::Result::fail ("The package holds a file it may not install: " + package.getEntryName (i));
    for (const auto& folder : { catalogueFolder, dataFolder })
        if (folder.createDirectory().failed())
            return folderError (folder);

    const auto link = catalogueFolder.getChildFile (VoiceDatabaseNames::redirectFile);
    if (dataFolder == catalogueFolder)
    {
        // A link left by an earlier installation elsewhere would still name that folder. A
        // symbolic link is tested for separately because existsAsFile is false when its target is
        // gone.
        if ((link.existsAsFile() || PackageFiles::isSymbolicLink (link)) && ! link.deleteFile())
            return folderError (catalogueFolder);
        return juce::Result::ok();
    }
    if (PackageFiles::writeText (dataFolder.getFullPathName(), link, databasesFolder).failed())
        return folderError (catalogueFolder);
    return juce::Result::ok();
}

juce::Result VoiceInstallation::writeEntries (const Reporter& reporter)
{
    const auto newVersion = DatabaseVersionNumber::fromString (info.versionText);
    DatabaseVersionNumber latest, latestRelease;
    juce::File currentFile;
    if (installedVersion != nullptr)
    {
        if (const auto collection = DatabaseManager::getInstance()->getCollection (installedVersion->getName()))
        {
            latest = collection->latestVersion;
            latestRelease = collection->latestReleaseVersion;
            if (const auto current = collection->getCurrentVersion())
                currentFile = current->getFile();
        }
    }
    // Looked up before anything is written and removed only at the end; it stays an empty File
    // when this version is not installed.
    juce::File sameVersionFile;
    if (installedVersion != nullptr)
        if (const auto same = DatabaseManager::getInstance()->findModel (installedVersion->getName(), newVersion.toString()))
            sameVersionFile = same->getFile();

    // At least 1, so that a package of empty entries does not divide by zero below.
    const auto total = std::max<juce::int64> (1, package.getTotalUncompressedSize());
    juce::int64 copied = 0;
    const auto onPiece = [&] (juce::int64 length) {
        copied += length;
        // With base 0.1 and divisor 1.1, copying starts at 0.2 / 1.1, about 0.18, and ends at 1.1
        // / 1.1 = 1. With 0.2 and 1.2 it starts at 0.25 and also ends at 1.
        reporter.progress ((base + 0.1 + 0.9 * (double) copied / (double) total) / divisor);
    };
    juce::Array<juce::File> written;
    const auto write = [&] (int index, const juce::File& target) {
        auto stream = package.createEntryStream (index);
        if (stream == nullptr)
            return juce::Result::fail ("The package entry could not be read: " + package.getEntryName (index));
        // Remembered so that the final removal spares a same-version file that this run has just
        // replaced.
        written.add (target);
        return PackageFiles::writeFile (*stream, target, dataFolder, onPiece);
    };
    // An older version is kept under its versioned name before the plain name gets the new one.
    const auto keep = [&] (const juce::File& source, const juce::File& backup) {
        // The file may already carry its versioned name, or there may be nothing to keep; both
        // count as success.
        if (source == backup || ! source.existsAsFile())
            return juce::Result::ok();
        written.add (backup);
        return PackageFiles::copyFile (source, backup, dataFolder);
    };

    for (int i = 0; i < package.getNumEntries(); ++i)
    {
        if (! package.isFileEntry (i))
            continue;
        const auto target = dataFolder.getChildFile (package.getEntryName (i));
        auto outcome = juce::Result::ok();
        // Files other than containers have no version in their names, so a package older than the
        // latest installed version leaves them alone.
        if (target.hasFileExtension (packageContainerExtension))
        {
            const auto plain = containerFile (target);
            // The plain name belongs to the newest release. With no release installed, a
            // pre-release gets only a versioned name, while a release takes the plain one. With
            // one installed, only a newer release takes the plain name; a pre-release, an older
            // release or the same release again is written under its versioned name.
            if (! isPresent (latestRelease))
            {
                if (! isRelease (newVersion))
                    outcome = write (i, containerFile (target, newVersion.toString()));
                else
                {
                    // With only 2a1 installed, its file is kept as "voice.2a1.qlv" before the
                    // release is written to "voice.qlv".
                    if (isPresent (latest))
                        outcome = keep (currentFile, containerFile (target, latest.toString()));
                    if (outcome.wasOk())
                        outcome = write (i, plain);
                }
            }
            else if (isRelease (newVersion) && latestRelease < newVersion)
            {
                // The new file is written only if the backup succeeded, since it replaces the
                // installed release.
                if ((outcome = keep (plain, containerFile (target, latestRelease.toString()))).wasOk())
                    outcome = write (i, plain);
            }
            else
                outcome = write (i, containerFile (target, newVersion.toString()));
        }
        else if (! (isPresent (latest) && newVersion < latest))
            outcome = write (i, target);
        if (outcome.failed())
            return outcome;
    }

    // The copy of the same version goes only now that the new one is in place.
    if (sameVersionFile != juce::File() && ! written.contains (sameVersionFile) && sameVersionFile.existsAsFile()
        && ! sameVersionFile.deleteFile())
        return juce::Result::fail ("The previous copy of this version could not be removed: " + sameVersionFile.getFullPathName());
    return juce::Result::ok();
}

juce::Result VoiceInstallation::run (const Reporter& reporter)
{
    reporter.progress (0.0);
    reporter.status ("Checking installation environment...");
    // Must come first: the checks, the folder names and the version choice all read info.
    info = package.readPackageInfo();
    if (const auto checked = checkPackage(); checked.failed())
        return checked;
    // What the entries declare must fit before anything is written: a package whose entries add
    // up to more than the disk holds would otherwise fill it before failing.
    locateFolders();
    if (const auto room = PackageFiles::checkRoomFor (package.getTotalUncompressedSize(), dataFolder); room.failed())
        return room;

    reporter.status ("Terminating rendering tasks in progress...");
    // Every version is withheld, as writeEntries may also copy or replace files of other versions.
    // Nothing has been written if the wait fails. The voice is not lent again here, whatever the
    // outcome; that takes VoiceRelease::restore.
    if (installedVersion != nullptr && ! VoiceRelease::withholdAndWait (installedVersion->getName(), "-1"))
        return juce::Result::fail ("The voice is still in use. Stop what is singing it and try again.");

    // Parsed and formatted again so that this lookup uses the same text as the one in
    // writeEntries.
    const auto newVersionText = DatabaseVersionNumber::fromString (info.versionText).toString();
    if (installedVersion != nullptr && DatabaseManager::getInstance()->findModel (installedVersion->getName(), newVersionText) != nullptr)
    {
        reporter.progress (1.0 / 12.0);
        reporter.status ("Uninstalling the existing version...");
        // Widens the scale for the extra step: 1/12 is 0.1 / 1.2, and the next report is 0.2 /
        // 1.2. No file is removed at this point; writeEntries does that last.
        base = 0.2;
        divisor = 1.2;
    }
    reporter.progress (base / divisor);
    reporter.status ("Copying files...");
    if (const auto prepared = prepareFolders(); prepared.failed())
        return prepared;
    reporter.progress ((base + 0.1) / divisor);
    if (const auto copied = writeEntries (reporter); copied.failed())
        return copied;
    reporter.progress (1.0);
    return juce::Result::ok();
}
