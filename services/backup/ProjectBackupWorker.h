// Keeps a recent copy of every open project in the recovery folder and notices that the previous
// run died. Each application model registers a source of its current project; once a minute the
// timer copies the next source's project on the message thread (the live document changes only
// there), and the worker thread writes that copy in the own project format. A backup exists while
// its project is open: unregistering deletes it, so after a normal exit the folder holds no backup
// of the run, while after a crash they stay for the next start to offer.
//
// Backups are keyed by the project's full path and by the session, so two projects with the same
// file name in different folders never share one, nor do two studios with the same project open.
// A session deletes only the backups it wrote, and those an earlier run left once the user has
// dealt with them; files another running studio keeps (its session marker names them) are never
// taken for an earlier run's. A project opened from the recovery folder itself is
// not backed up (it would be its own backup). The crash handler only touches a path prepared in
// the constructor (see CrashIndicator); an end it never sees shows by the session marker left
// behind (see SessionMarker). A backup names its audio files by absolute paths: it is opened from
// the recovery folder, not from its project's folder. Beside the backup of a saved project a
// small file (".path") names the project file it belongs to. A backup that cannot be written
// (no room, no permission, a project beyond what a project may hold) is reported to its model on
// the message thread, once until a backup of it is written again.
#pragma once

#include "model/Project.h"
#include "services/backup/FinalBackup.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

class ProjectBackupWorker : private juce::Thread, private juce::Timer, private juce::AsyncUpdater
{
public:
    // Message thread: the model's current project, or null while it has none.
    using ProjectSource = std::function<const Project*()>;
    // Message thread: the backup that could not be written and why.
    using FailureReport = std::function<void (const juce::File& backup, const juce::String& reason)>;

    static constexpr int backupIntervalMs = 60000;
    static inline const juce::String crashIndicatorName { "crash-indicator" };

    // The worker thread's writer of one copy to its backup file: empty when written, else why not.
    using BackupWriter = std::function<juce::String (const Project& copy, const juce::File& target)>;

    explicit ProjectBackupWorker (const juce::File& recoveryFolder, int intervalMs = backupIntervalMs,
                                  BackupWriter writer = writeBackup);
    ~ProjectBackupWorker() override;

    // The process's worker: created on first use in the given folder (later calls ignore it).
    static ProjectBackupWorker& getInstance (const juce::File& recoveryFolder);
    static ProjectBackupWorker* getInstanceWithoutCreating() noexcept;
    static void deleteInstance();
    // The process is about to end without its shutdown (its display went away). Every open
    // project is copied now (when `copyNow`: on the message thread, where it changes, and only
    // there) and written by the worker thread within `timeoutMs`, the thread given that long at
    // most; then it takes no more copies. Every backup stays with the session's marker, to be
    // offered at the next start as a crash's are, and nothing of the worker is destroyed. What
    // became of each project.
    std::vector<FinalBackup> writeFinalBackups (int timeoutMs, bool copyNow);

    void registerModel (const void* model, ProjectSource source, FailureReport onFailure = {});
    void unregisterModel (const void* model);

    // True when a crash indicator or the marker of a session that ended abnormally existed at
    // construction (both are gone by then), or a marker that cannot be read (left alone).
    bool hasDetectedCrash() const noexcept { return crashDetected; }
    // True when backups an earlier run left were in the folder at construction: a crashed run's,
    // which the user has not opened yet.
    bool hasBackupsOfEarlierRuns() const noexcept { return ! filesOfEarlierRuns.empty(); }
    // The user has answered for a backup an earlier run left: a clean end of this run deletes it
    // (an abnormal one leaves it to be offered again). Other files are left alone.
    void earlierBackupDealtWith (const juce::File& backup);
    // Whether the file is a backup an earlier run left, to be offered: not one a studio running
    // beside this one keeps.
    bool isBackupOfEarlierRun (const juce::File& backup) const;
    const juce::File& getRecoveryFolder() const noexcept { return folder; }
    // Deletes what saves of the file that never finished left beside it (hidden temporaries named
    // after it), unless a studio runs beside this one, which may be saving it now.
    void removeLeftoverTemporariesOf (const juce::File& file) const;

    // Copies the next registered project in turn and hands it to the worker thread; the timer's
    // tick, callable directly.
    void copyNextProject();
    // The file the model's project is backed up to; empty before its first copy.
    juce::File getBackupFile (const void* model) const;
    // Blocks until every copy taken so far is written (or the time runs out).
    bool waitUntilWritten (int timeoutMs);

    // The worker thread's part: the copy streamed to its backup file in the own project format,
    // and beside it the path of the project file it is a copy of.
    static juce::String writeBackup (const Project& copy, const juce::File& target);
    // The project file a backup belongs to; none for a project never saved, or when what is
    // beside the backup names no absolute path.
    static juce::File readProjectFileOf (const juce::File& backup);
    static juce::File projectPathFileOf (const juce::File& backup);
    // The backup and the path beside it.
    static void deleteBackup (const juce::File& backup);

    // The fatal-signal handler's part: creates the prepared indicator, nothing else.
    static void writeCrashIndicator() noexcept;

    // The name a project's backup takes in the session: its file name followed by a tag of its
    // full path, or for a project never saved, the date and a tag of its model.
    static juce::String backupNameFor (const juce::String& projectPath, const void* model, juce::Time now,
                                       const juce::String& session);

private:
    struct Task;

    void timerCallback() override { copyNextProject(); }
    // Copies the task's project and hands the copy to the worker thread; nothing for a model
    // without a project, nor for a project that is itself in the recovery folder.
    void copyProjectOf (const std::shared_ptr<Task>& task);
    void handleAsyncUpdate() override;
    void run() override;
    juce::File chooseBackupFile (const Task& task, const juce::String& projectPath) const;
    // Names this session's backups in its marker; called with the task lock held.
    void listOwnBackups();
    // An ended session's backup the user dealt with, with what that session's unfinished writes
    // of it left.
    static void deleteEarlierBackup (const juce::File& backup);

    const juce::File folder;
    // Makes this session's backup names its own: no other studio, even one whose models have the
    // same addresses, chooses them.
    const juce::String sessionTag;
    const BackupWriter writer;
    // Backups present when this run began: an earlier run's, to be offered, never overwritten.
    std::set<juce::String> filesOfEarlierRuns;
    mutable juce::CriticalSection taskLock;
    std::vector<std::shared_ptr<Task>> tasks;
    // Copies a newer one replaced, released by the worker thread: the last copy of a large project
    // (its notes made live by the write) takes long to free.
    std::vector<std::shared_ptr<const Project>> replacedCopies;
    size_t nextTaskIndex = 0;
    bool crashDetected = false;
    std::set<juce::String> earlierFilesDealtWith;
    juce::File sessionMarker;
};
