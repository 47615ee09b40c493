#include "services/backup/ProjectBackupWorker.h"

#include "formats/CheckedFileReader.h"
#include "formats/QLPProjectFormat.h"
#include "formats/SafeFileWriter.h"
#include "formats/Utf8Text.h"
#include "model/NoteGroupReference.h"
#include "model/ShutdownRelease.h"
#include "model/Track.h"
#include "services/analytics/SessionAnalytics.h"
#include "services/backup/CrashIndicator.h"
#include "services/backup/SessionMarker.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cerrno>
#include <signal.h>

#include <mutex>
#include <utility>
#include <vector>

#include <unistd.h>

struct ProjectBackupWorker::Task
{
    const void* model;
    ProjectSource source;
    FailureReport onFailure;
    // Guarded by the worker's task lock; the copy is replaced whole, never changed, so the worker
    // thread can write one it holds while the timer stores the next.
    std::shared_ptr<const Project> project;
    juce::File backupFile;
    std::atomic<bool> dirty { false };
    // Guarded by the task lock: whether the last write failed and why, and the failure the model
    // has yet to hear of.
    bool failing = false;
    juce::String unreportedFailure, lastFailure;

    ~Task() { ProjectBackupWorker::deleteBackup (backupFile); }
};

namespace
{
std::mutex workerInstanceMutex;
std::unique_ptr<ProjectBackupWorker> workerInstance;

// Audio named relative to the project's folder would be looked for beside the backup.
void nameAudioAbsolutely (Project& copy)
{
    for (int t = 0; t < copy.getNumTracks(); ++t)
    {
        auto* track = copy.getTrack (t);
        for (int r = 0; r <= track->getNumGroupReferences(); ++r)
            if (auto* reference = track->getGroupReference (r); reference != nullptr && reference->getAudio() != nullptr)
                reference->getAudio()->filename = reference->getAudioFile().getFullPathName();
    }
}

// A path is one line of text; anything larger in the file beside a backup is no path.
constexpr juce::int64 largestProjectPathFile = 64 * 1024;

juce::String hexTag (const void* data, size_t size)
{
    return juce::MD5 (data, size).toHexString().substring (0, 8);
}

// Whether a session other than the one of `own` has its marker in the folder: a studio running
// beside this one (or one whose marker cannot be read), which may be writing a file right now.
bool anotherSessionMarked (const juce::File& folder, const juce::File& own)
{
    for (const auto& marker : folder.findChildFiles (juce::File::findFiles, false, SessionMarker::prefix + "*"))
        if (marker != own && ! SafeFileWriter::isLeftoverTemporary (marker))
            return true;
    return false;
}

// A marker's write is left alone while the process it is named after runs: a studio starting
// beside this one writes its first.
bool isWriteOfARunningSessionsMarker (const juce::File& leftover)
{
    const auto target = SafeFileWriter::targetNameOf (leftover);
    if (! target.startsWith (SessionMarker::prefix))
        return false;
    const auto pid = target.fromFirstOccurrenceOf (SessionMarker::prefix, false, false);
    return pid.containsOnly ("0123456789") && pid.isNotEmpty() && (::kill (pid.getIntValue(), 0) == 0 || errno == EPERM);
}
} // namespace

ProjectBackupWorker::ProjectBackupWorker (const juce::File& recoveryFolder, int intervalMs, BackupWriter backupWriter)
    : juce::Thread ("ProjectBackupWOrker"), folder (recoveryFolder), sessionTag (juce::String ((int) ::getpid()) + juce::Uuid().toString()),
      writer (std::move (backupWriter))
{
    const auto indicator = folder.getChildFile (crashIndicatorName);
    if (indicator.existsAsFile())
    {
        indicator.deleteFile();
        crashDetected = true;
        SessionAnalytics::getInstance().logCrashDetected ("detectedCrash", false);
    }
    CrashIndicator::prepare (indicator);
    const auto survey = SessionMarker::collectAbandoned (folder);
    // A session whose marker cannot be read may have ended: its backups are offered like those of
    // one that did, or nothing would ever offer them.
    if (survey.abandonedFound || survey.unreadableFound)
        crashDetected = true;
    // What studios running beside this one keep is theirs alone: not offered, never deleted here.
    // Nor is what a write cut short by a session's end left: half a backup, never to be offered.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.qlp"))
        if (survey.backupsOfLiveSessions.count (file.getFileName()) == 0 && ! SafeFileWriter::isLeftoverTemporary (file))
            filesOfEarlierRuns.insert (file.getFileName());
    // With no studio beside this one, nothing writes here now: what the unfinished writes of
    // ended sessions left (half a backup, half the path beside one, half a marker) is of no use
    // to anyone and goes. Only files named as those temporaries are, never a user's file.
    if (! anotherSessionMarked (folder, {}))
        for (const auto& leftover : folder.findChildFiles (juce::File::findFiles, false, ".*"))
            if (SafeFileWriter::isLeftoverTemporary (leftover) && ! isWriteOfARunningSessionsMarker (leftover))
                leftover.deleteFile();
    sessionMarker = SessionMarker::write (folder);

    startThread();
    startTimer (intervalMs);
}

ProjectBackupWorker::~ProjectBackupWorker()
{
    stopTimer();
    signalThreadShouldExit();
    notify();
    stopThread (-1);
    const juce::ScopedLock lock (taskLock);
    tasks.clear();
    for (const auto& name : earlierFilesDealtWith)
        deleteEarlierBackup (folder.getChildFile (name));
    sessionMarker.deleteFile();
}

void ProjectBackupWorker::earlierBackupDealtWith (const juce::File& backup)
{
    if (isBackupOfEarlierRun (backup))
        earlierFilesDealtWith.insert (backup.getFileName());
}

bool ProjectBackupWorker::isBackupOfEarlierRun (const juce::File& backup) const
{
    return backup.getParentDirectory() == folder && filesOfEarlierRuns.count (backup.getFileName()) != 0;
}

ProjectBackupWorker& ProjectBackupWorker::getInstance (const juce::File& recoveryFolder)
{
    const std::lock_guard<std::mutex> lock (workerInstanceMutex);
    if (workerInstance == nullptr)
    {
        workerInstance = std::make_unique<ProjectBackupWorker> (recoveryFolder);
        // A process that never deletes the worker (a test program) still stops its timer and
        // thread before the framework goes away.
        ShutdownRelease::atFrameworkShutdown ([] { ProjectBackupWorker::deleteInstance(); });
    }
    return *workerInstance;
}

ProjectBackupWorker* ProjectBackupWorker::getInstanceWithoutCreating() noexcept
{
    const std::lock_guard<std::mutex> lock (workerInstanceMutex);
    return workerInstance.get();
}

void ProjectBackupWorker::deleteInstance()
{
    std::unique_ptr<ProjectBackupWorker> gone;
    {
        const std::lock_guard<std::mutex> lock (workerInstanceMutex);
        gone = std::move (workerInstance);
    }
}

std::vector<FinalBackup> ProjectBackupWorker::writeFinalBackups (int timeoutMs, bool copyNow)
{
    stopTimer();
    std::vector<std::shared_ptr<Task>> open;
    {
        const juce::ScopedLock lock (taskLock);
        open = tasks;
    }
    if (copyNow)
        for (const auto& task : open)
            copyProjectOf (task);
    waitUntilWritten (timeoutMs);
    // Not joined: a write that did not end in time goes on until the process ends, into a
    // temporary file beside the backup, which keeps the state before it whole.
    signalThreadShouldExit();
    notify();

    std::vector<FinalBackup> outcome;
    const juce::ScopedLock lock (taskLock);
    for (const auto& task : open)
    {
        if (task->project == nullptr && task->backupFile == juce::File())
            continue; // no project was ever copied: none is open, or one opened from this folder
        FinalBackup b { task->project != nullptr ? task->project->filePath : juce::String(), task->backupFile, {} };
        if (! copyNow)
            b.problem = "the studio could not copy it at the end";
        else if (task->dirty)
            b.problem = "it was not written within "
                        + (timeoutMs >= 1000 ? juce::String (timeoutMs / 1000) + " seconds" : juce::String (timeoutMs) + " ms");
        else if (task->failing)
            b.problem = task->lastFailure;
        outcome.push_back (std::move (b));
    }
    return outcome;
}

void ProjectBackupWorker::writeCrashIndicator() noexcept
{
    CrashIndicator::writeFromSignalHandler (nullptr);
}

juce::String ProjectBackupWorker::writeBackup (const Project& copy, const juce::File& target)
{
    // Written as a save writes it, straight into the file: no text of the whole project is built.
    QLPProjectFormat format;
    if (! format.save (copy, target))
        return format.error.isNotEmpty() ? format.error : juce::String ("it could not be written");
    const auto pathFile = projectPathFileOf (target);
    if (copy.filePath.isEmpty() ? pathFile.deleteFile() : pathFile.replaceWithText (copy.filePath))
        return {};
    return "the file beside it naming the project (\"" + pathFile.getFileName() + "\") could not be written";
}

juce::File ProjectBackupWorker::projectPathFileOf (const juce::File& backup)
{
    return backup == juce::File() ? juce::File() : backup.withFileExtension ("path");
}

juce::File ProjectBackupWorker::readProjectFileOf (const juce::File& backup)
{
    const auto pathFile = projectPathFileOf (backup);
    if (! pathFile.exists())
        return {};
    const auto read = CheckedFileReader::read (pathFile, largestProjectPathFile);
    if (! read.ok())
    {
        juce::Logger::writeToLog (read.problem);
        return {};
    }
    const auto path = Utf8Text::decode ({ static_cast<const char*> (read.data.getData()), read.data.getSize() });
    if (! path.has_value() || ! juce::File::isAbsolutePath (*path) || path->containsAnyOf ("\r\n"))
        return {};
    return juce::File (*path);
}

void ProjectBackupWorker::deleteBackup (const juce::File& backup)
{
    if (backup == juce::File())
        return;
    backup.deleteFile();
    projectPathFileOf (backup).deleteFile();
}

void ProjectBackupWorker::deleteEarlierBackup (const juce::File& backup)
{
    // Its session has ended, so no write of it can still be going on: what the writes of the
    // backup and of its path file left unfinished goes with them. A live session's own are never
    // touched, as one may be in the middle of its write.
    for (const auto& written : { backup, projectPathFileOf (backup) })
        for (const auto& leftover : SafeFileWriter::leftoverTemporariesOf (written))
            leftover.deleteFile();
    deleteBackup (backup);
}

void ProjectBackupWorker::registerModel (const void* model, ProjectSource source, FailureReport onFailure)
{
    const juce::ScopedLock lock (taskLock);
    for (const auto& task : tasks)
        if (task->model == model)
            return;
    auto task = std::make_shared<Task>();
    task->model = model;
    task->source = std::move (source);
    task->onFailure = std::move (onFailure);
    tasks.push_back (std::move (task));
}

void ProjectBackupWorker::unregisterModel (const void* model)
{
    std::shared_ptr<Task> removed; // destroyed outside the lock, unless the thread still writes it
    const juce::ScopedLock lock (taskLock);
    for (auto it = tasks.begin(); it != tasks.end(); ++it)
        if ((*it)->model == model)
        {
            removed = *it;
            tasks.erase (it);
            return;
        }
}

void ProjectBackupWorker::removeLeftoverTemporariesOf (const juce::File& file) const
{
    // A studio running beside this one may be saving the same file.
    if (anotherSessionMarked (folder, sessionMarker))
        return;
    for (const auto& leftover : SafeFileWriter::leftoverTemporariesOf (file))
        leftover.deleteFile();
}

juce::File ProjectBackupWorker::getBackupFile (const void* model) const
{
    const juce::ScopedLock lock (taskLock);
    for (const auto& task : tasks)
        if (task->model == model)
            return task->backupFile;
    return {};
}

juce::String ProjectBackupWorker::backupNameFor (const juce::String& projectPath, const void* model, juce::Time now,
                                                 const juce::String& session)
{
    if (projectPath.isNotEmpty())
    {
        const juce::File file (projectPath);
        const auto key = session + projectPath;
        return file.getFileNameWithoutExtension() + "_" + hexTag (key.toRawUTF8(), key.getNumBytesAsUTF8()) + ".qlp";
    }
    const auto key = session + juce::String::toHexString ((juce::pointer_sized_int) model);
    return now.toString (true, false, false, true).replaceCharacter (' ', '_') + "_" + hexTag (key.toRawUTF8(), key.getNumBytesAsUTF8()) + ".qlp";
}

juce::File ProjectBackupWorker::chooseBackupFile (const Task& task, const juce::String& projectPath) const
{
    const auto name = backupNameFor (projectPath, task.model, juce::Time::getCurrentTime(), sessionTag);
    auto file = folder.getChildFile (name);
    // A file of another session, an earlier run's to be recovered or a running studio's, is never
    // written over: the session that wrote a backup is the only one to delete it.
    const auto taken = [&] (const juce::File& f) {
        return filesOfEarlierRuns.count (f.getFileName()) != 0 || (f != task.backupFile && f.exists());
    };
    for (int n = 2; taken (file); ++n)
        file = folder.getChildFile (name.dropLastCharacters (4) + "_" + juce::String (n) + ".qlp");
    return file;
}

void ProjectBackupWorker::copyNextProject()
{
    std::shared_ptr<Task> task;
    {
        const juce::ScopedLock lock (taskLock);
        if (tasks.empty())
            return;
        if (nextTaskIndex >= tasks.size())
            nextTaskIndex = 0;
        task = tasks[nextTaskIndex++];
    }
    copyProjectOf (task);
}

void ProjectBackupWorker::copyProjectOf (const std::shared_ptr<Task>& task)
{
    const Project* live = nullptr;
    {
        const juce::ScopedLock lock (taskLock);
        live = task->source ? task->source() : nullptr;
        if (live == nullptr)
            return;

        const juce::File projectFile (live->filePath);
        const auto insideRecoveryFolder = live->filePath.isNotEmpty() && projectFile.isAChildOf (folder);
        const auto target = insideRecoveryFolder ? juce::File() : chooseBackupFile (*task, live->filePath);
        if (target != task->backupFile)
        {
            deleteBackup (task->backupFile);
            task->backupFile = target;
            listOwnBackups();
        }
        if (insideRecoveryFolder)
        {
            task->project.reset();
            return;
        }
    }

    // The live project changes only on this thread: copied outside the lock.
    auto copy = std::make_shared<Project> (*live);
    nameAudioAbsolutely (*copy);
    {
        const juce::ScopedLock lock (taskLock);
        if (task->project != nullptr)
            replacedCopies.push_back (std::exchange (task->project, std::move (copy)));
        else
            task->project = std::move (copy);
        task->dirty = true;
    }
    notify();
}

void ProjectBackupWorker::handleAsyncUpdate()
{
    // Called outside the lock: a model's report may open a box, and the box a message loop.
    std::vector<std::function<void()>> reports;
    {
        const juce::ScopedLock lock (taskLock);
        for (const auto& task : tasks)
            if (task->unreportedFailure.isNotEmpty())
            {
                if (task->onFailure)
                    reports.push_back ([report = task->onFailure, file = task->backupFile, reason = task->unreportedFailure] { report (file, reason); });
                task->unreportedFailure.clear();
            }
    }
    for (const auto& report : reports)
        report();
}

void ProjectBackupWorker::listOwnBackups()
{
    std::set<juce::String> names;
    for (const auto& task : tasks)
        if (task->backupFile != juce::File())
            names.insert (task->backupFile.getFileName());
    if (sessionMarker != juce::File())
        SessionMarker::write (folder, names);
}

bool ProjectBackupWorker::waitUntilWritten (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (;;)
    {
        {
            const juce::ScopedLock lock (taskLock);
            if (std::none_of (tasks.begin(), tasks.end(), [] (const auto& t) { return t->dirty.load(); }))
                return true;
        }
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep (5);
    }
}

void ProjectBackupWorker::run()
{
    while (! threadShouldExit())
    {
        std::vector<std::shared_ptr<const Project>> released;
        {
            const juce::ScopedLock lock (taskLock);
            released.swap (replacedCopies);
        }
        released.clear(); // before the write, so that the memory is free again when the next tick copies

        std::shared_ptr<Task> task;
        std::shared_ptr<const Project> copy;
        juce::File target;
        {
            const juce::ScopedLock lock (taskLock);
            for (const auto& candidate : tasks)
                if (candidate->dirty)
                {
                    task = candidate;
                    copy = candidate->project;
                    target = candidate->backupFile;
                    break;
                }
        }
        if (task == nullptr)
        {
            wait (-1); // every new copy and the shutdown notify
            continue;
        }

        // A write that fails (no folder, no permission) is tried again with the next copy.
        const auto failure = target != juce::File() ? writer (*copy, target) : juce::String();

        const juce::ScopedLock lock (taskLock);
        if (target != juce::File())
            task->lastFailure = failure;
        // The model hears of the first failure after a success; the next copies are tried quietly.
        if (failure.isNotEmpty() && ! std::exchange (task->failing, true))
        {
            task->unreportedFailure = failure;
            triggerAsyncUpdate();
        }
        else if (failure.isEmpty() && target != juce::File())
        {
            task->failing = false;
            task->unreportedFailure.clear();
        }
        // The timer deleted a name it gave up (the project was saved under another) while this
        // write made it again: it goes now, or it would stay in the folder as an orphan.
        if (target != juce::File() && target != task->backupFile)
            deleteBackup (target);
        // A copy stored meanwhile is written on the next pass.
        if (task->project == copy)
            task->dirty = false;
        copy.reset();
        // Releasing the last reference here (a model that left during the write) deletes the backup.
        task.reset();
    }
}
