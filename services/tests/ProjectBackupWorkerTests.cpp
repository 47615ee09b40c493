#include "formats/QLPProjectFormat.h"
#include "model/NoteGroupReference.h"
#include "model/ProjectBounds.h"
#include "model/Track.h"
#include "services/backup/ProjectBackupWorker.h"
#include "services/backup/SessionMarker.h"
#include "tools/testing/InterruptedSave.h"
#include "tools/testing/MessageLoop.h"
#include "tools/testing/NotRegularFiles.h"
#include "tools/testing/WaitBounds.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::unique_ptr<Project> makeProject (const juce::String& path, const juce::StringArray& lyrics)
{
    auto project = std::make_unique<Project>();
    project->filePath = path;
    auto& group = project->getTrack (0)->mainGroup;
    for (int i = 0; i < lyrics.size(); ++i)
    {
        auto note = std::make_unique<Note>();
        note->onset = i * 960000;
        note->duration = 480000;
        note->lyrics = lyrics[i];
        group.addNote (std::move (note), -1, false);
    }
    return project;
}

void edit (Project& project, int noteIndex, const juce::String& lyrics)
{
    auto& group = project.getTrack (0)->mainGroup;
    group.beginNoteEdit (noteIndex);
    group.getNote (noteIndex)->lyrics = lyrics;
    group.finishNoteEdit (noteIndex, -1, false);
}

juce::StringArray lyricsIn (const juce::File& backup)
{
    QLPProjectFormat format;
    const auto project = format.loadProjectFromText (backup.loadFileAsString());
    juce::StringArray lyrics;
    if (project == nullptr)
        return lyrics;
    const auto& group = project->getTrack (0)->mainGroup;
    for (int i = 0; i < group.getNumNotes(); ++i)
        lyrics.add (group.getNote (i)->lyrics);
    return lyrics;
}

// Registers the project's model, noting each failure told to it as "<backup>: <reason>".
void registerNotingFailures (ProjectBackupWorker& worker, const Project* project, juce::StringArray& reports)
{
    worker.registerModel (project, [project] { return project; },
                          [&reports] (const juce::File& backup, const juce::String& reason) { reports.add (backup.getFileName() + ": " + reason); });
}

// The timer's tick, its write awaited and what it tells delivered.
void tickAndDeliver (ProjectBackupWorker& worker)
{
    worker.copyNextProject();
    EXPECT_TRUE (worker.waitUntilWritten (ql::testing::eventTimeoutMs));
    EXPECT_TRUE (ql::testing::dispatchPostedMessages());
}

struct RecoveryFolder : ::testing::Test
{
    juce::TemporaryFile scratch;
    juce::File folder = scratch.getFile();
    void SetUp() override { folder.createDirectory(); }
    void TearDown() override { folder.deleteRecursively(); }

    juce::Array<juce::File> backups() const { return folder.findChildFiles (juce::File::findFiles, false, "*.qlp"); }
};
} // namespace

TEST_F (RecoveryFolder, CopiesOneProjectPerTickAndWritesItOffTheMessageThread)
{
    const auto first = makeProject ("/songs/a/First.qlp", { "la", "li" });
    const auto second = makeProject ({}, { "lu" });
    ProjectBackupWorker worker (folder);
    EXPECT_FALSE (worker.hasDetectedCrash());
    EXPECT_FALSE (worker.hasBackupsOfEarlierRuns());
    worker.registerModel (first.get(), [&] { return first.get(); });
    worker.registerModel (first.get(), [&] { return second.get(); }); // a second registration is ignored
    worker.registerModel (second.get(), [&] { return second.get(); });

    worker.copyNextProject();
    ASSERT_TRUE (worker.waitUntilWritten (ql::testing::eventTimeoutMs));
    EXPECT_EQ (lyricsIn (worker.getBackupFile (first.get())), juce::StringArray ({ "la", "li" }));
    EXPECT_EQ (worker.getBackupFile (second.get()), juce::File()); // its turn is the next tick

    worker.copyNextProject();
    ASSERT_TRUE (worker.waitUntilWritten (ql::testing::eventTimeoutMs));
    EXPECT_EQ (lyricsIn (worker.getBackupFile (second.get())), juce::StringArray ({ "lu" }));
    EXPECT_EQ (backups().size(), 2);

    // Edits reach the backup at the model's next turn; leaving deletes the backup.
    edit (*first, 1, "lo");
    worker.copyNextProject();
    ASSERT_TRUE (worker.waitUntilWritten (ql::testing::eventTimeoutMs));
    EXPECT_EQ (lyricsIn (worker.getBackupFile (first.get())), juce::StringArray ({ "la", "lo" }));
    const auto firstBackup = worker.getBackupFile (first.get());
    worker.unregisterModel (first.get());
    EXPECT_FALSE (firstBackup.exists());
    worker.unregisterModel (second.get());
    EXPECT_TRUE (backups().isEmpty());
}

TEST_F (RecoveryFolder, NothingAWriteInProgressMakesOutlivesTheNameOrTheModel)
{
    // The writer holds each write until the test lets it go, so the timer's tick falls inside it.
    juce::WaitableEvent writing, release { true };
    const auto heldWriter = [&] (const Project& copy, const juce::File& target) {
        writing.signal();
        release.wait (ql::testing::eventTimeoutMs);
        return ProjectBackupWorker::writeBackup (copy, target);
    };

    const auto project = makeProject ("/songs/Old.qlp", { "la" });
    {
        ProjectBackupWorker worker (folder, ProjectBackupWorker::backupIntervalMs, heldWriter);
        worker.registerModel (project.get(), [&] { return project.get(); });
        worker.copyNextProject();
        ASSERT_TRUE (writing.wait (ql::testing::eventTimeoutMs));
        // Saved under another name while the old one is being written.
        project->filePath = "/songs/New.qlp";
        worker.copyNextProject();
        release.signal();
        ASSERT_TRUE (worker.waitUntilWritten (ql::testing::eventTimeoutMs));
        ASSERT_EQ (backups().size(), 1);
        EXPECT_EQ (backups()[0], worker.getBackupFile (project.get()));
        EXPECT_TRUE (backups()[0].getFileName().startsWith ("New_"));

        // The window closes while its project is being written.
        release.reset();
        writing.reset();
        edit (*project, 0, "lo");
        worker.copyNextProject();
        ASSERT_TRUE (writing.wait (ql::testing::eventTimeoutMs));
        worker.unregisterModel (project.get());
        release.signal();
        ASSERT_TRUE (worker.waitUntilWritten (ql::testing::eventTimeoutMs));
    }
    EXPECT_TRUE (backups().isEmpty());
}

TEST (ProjectBackupNames, AreKeyedByTheFullPathAndTheSessionAndDatedWhenNeverSaved)
{
    const int model = 0;
    const juce::Time fifthOfMarch (2023, 2, 5, 12, 0);
    const auto name = [&] (const juce::String& path, const void* m, const juce::String& session) {
        return ProjectBackupWorker::backupNameFor (path, m, fifthOfMarch, session);
    };
    const auto inA = name ("/songs/a/Song.qlp", &model, "one");
    EXPECT_NE (inA, name ("/songs/b/Song.qlp", &model, "one"));
    EXPECT_NE (inA, name ("/songs/a/Song.qlp", &model, "two"));
    EXPECT_TRUE (inA.startsWith ("Song_") && inA.endsWith (".qlp")) << inA;
    EXPECT_EQ (inA, ProjectBackupWorker::backupNameFor ("/songs/a/Song.qlp", &model, juce::Time (2024, 0, 1, 0, 0), "one"));

    const auto untitled = name ({}, &model, "one");
    EXPECT_TRUE (untitled.startsWith ("5_Mar_2023_")) << untitled;
    EXPECT_EQ (untitled.length(), juce::String ("5_Mar_2023_").length() + 8 + 4);
    const int otherModel = 0;
    EXPECT_NE (untitled, name ({}, &otherModel, "one"));
    EXPECT_NE (untitled, name ({}, &model, "two"));
}

TEST_F (RecoveryFolder, ProjectsWithTheSameFileNameKeepTheirOwnBackups)
{
    const auto a = makeProject ("/songs/a/Song.qlp", { "a" });
    const auto b = makeProject ("/songs/b/Song.qlp", { "b" });
    ProjectBackupWorker worker (folder);
    worker.registerModel (a.get(), [&] { return a.get(); });
    worker.registerModel (b.get(), [&] { return b.get(); });
    for (int tick = 0; tick < 2; ++tick)
        worker.copyNextProject();
    ASSERT_TRUE (worker.waitUntilWritten (ql::testing::eventTimeoutMs));

    EXPECT_NE (worker.getBackupFile (a.get()), worker.getBackupFile (b.get()));
    EXPECT_EQ (lyricsIn (worker.getBackupFile (a.get())), juce::StringArray ({ "a" }));
    EXPECT_EQ (lyricsIn (worker.getBackupFile (b.get())), juce::StringArray ({ "b" }));
    worker.unregisterModel (a.get());
    EXPECT_EQ (lyricsIn (worker.getBackupFile (b.get())), juce::StringArray ({ "b" }));
    worker.unregisterModel (b.get());
}

// Studios running side by side share the recovery folder; models at the same addresses (a
// process without address randomisation) and the same project open in both.
TEST_F (RecoveryFolder, StudiosSideBySideKeepTheirOwnBackupsAndLeaveEachOthersAlone)
{
    const auto* sameAddress = reinterpret_cast<const void*> (0x1000);
    const auto* otherAddress = reinterpret_cast<const void*> (0x2000);
    const auto firstUntitled = makeProject ({}, { "first" }), firstSaved = makeProject ("/songs/Song.qlp", { "first" });
    const auto secondUntitled = makeProject ({}, { "second" }), secondSaved = makeProject ("/songs/Song.qlp", { "second" });
    const auto writeAll = [] (ProjectBackupWorker& worker) {
        worker.copyNextProject();
        worker.copyNextProject();
        ASSERT_TRUE (worker.waitUntilWritten (ql::testing::eventTimeoutMs));
    };

    auto first = std::make_unique<ProjectBackupWorker> (folder);
    first->registerModel (sameAddress, [&] { return firstUntitled.get(); });
    first->registerModel (otherAddress, [&] { return firstSaved.get(); });
    writeAll (*first);
    const juce::Array<juce::File> firstBackups { first->getBackupFile (sameAddress), first->getBackupFile (otherAddress) };

    // A studio started beside it, which found a crash and whose user declined every backup offered.
    ASSERT_TRUE (folder.getChildFile (ProjectBackupWorker::crashIndicatorName).create());
    {
        ProjectBackupWorker second (folder);
        EXPECT_TRUE (second.hasDetectedCrash());
        for (const auto& backup : firstBackups)
        {
            EXPECT_FALSE (second.isBackupOfEarlierRun (backup));
            second.earlierBackupDealtWith (backup);
        }
        second.registerModel (sameAddress, [&] { return secondUntitled.get(); });
        second.registerModel (otherAddress, [&] { return secondSaved.get(); });
        writeAll (second);
        for (const auto* model : { sameAddress, otherAddress })
        {
            EXPECT_FALSE (firstBackups.contains (second.getBackupFile (model)));
            EXPECT_EQ (lyricsIn (second.getBackupFile (model)), juce::StringArray ({ "second" }));
        }
        second.unregisterModel (sameAddress);
        second.unregisterModel (otherAddress);
    }
    for (const auto& backup : firstBackups)
        EXPECT_EQ (lyricsIn (backup), juce::StringArray ({ "first" })) << backup.getFileName();
    EXPECT_EQ (backups().size(), 2);
    first.reset();
    EXPECT_TRUE (backups().isEmpty());
}

TEST_F (RecoveryFolder, AnEarlierRunsBackupIsNeitherOverwrittenNorDeleted)
{
    const auto reopened = makeProject ("/songs/Song.qlp", { "on disk" });
    const auto untitled = makeProject ({}, { "new" });
    // What a crashed run left: its backups of the same project and of an untitled one of the same
    // model address, and the indicator.
    const auto crashed = folder.getChildFile (ProjectBackupWorker::backupNameFor (reopened->filePath, nullptr, {}, "crashed"));
    const auto crashedUntitled = folder.getChildFile (
        ProjectBackupWorker::backupNameFor ({}, untitled.get(), juce::Time::getCurrentTime(), "crashed"));
    for (const auto& file : { crashed, crashedUntitled })
        ASSERT_TRUE (file.replaceWithText (QLPProjectFormat().writeProjectToString (*makeProject ({}, { "edited" }))));
    ASSERT_TRUE (folder.getChildFile (ProjectBackupWorker::crashIndicatorName).create());

    {
        ProjectBackupWorker worker (folder);
        EXPECT_TRUE (worker.hasDetectedCrash());
        EXPECT_FALSE (folder.getChildFile (ProjectBackupWorker::crashIndicatorName).exists());
        for (const auto* project : { reopened.get(), untitled.get() })
            worker.registerModel (project, [project] { return project; });
        worker.copyNextProject();
        worker.copyNextProject();
        ASSERT_TRUE (worker.waitUntilWritten (ql::testing::eventTimeoutMs));
        EXPECT_NE (worker.getBackupFile (reopened.get()), crashed);
        EXPECT_NE (worker.getBackupFile (untitled.get()), crashedUntitled);
        EXPECT_EQ (backups().size(), 4);
        worker.unregisterModel (reopened.get());
        worker.unregisterModel (untitled.get());
    }
    EXPECT_EQ (lyricsIn (crashed), juce::StringArray ({ "edited" }));
    EXPECT_EQ (lyricsIn (crashedUntitled), juce::StringArray ({ "edited" }));
    EXPECT_EQ (backups().size(), 2);

    // The next start after a normal exit finds no crash, but the crashed run's backups, never
    // opened, wait to be offered again.
    const ProjectBackupWorker next (folder);
    EXPECT_FALSE (next.hasDetectedCrash());
    EXPECT_TRUE (next.hasBackupsOfEarlierRuns());
}

TEST_F (RecoveryFolder, AProjectOpenedFromTheRecoveryFolderIsNotItsOwnBackup)
{
    const auto opened = folder.getChildFile ("Song_0123abcd.qlp");
    const auto project = makeProject (opened.getFullPathName(), { "recovered" });
    ASSERT_TRUE (opened.replaceWithText (QLPProjectFormat().writeProjectToString (*project)));
    const auto before = opened.loadFileAsString();

    ProjectBackupWorker worker (folder);
    worker.registerModel (project.get(), [&] { return project.get(); });
    edit (*project, 0, "changed");
    worker.copyNextProject();
    ASSERT_TRUE (worker.waitUntilWritten (ql::testing::eventTimeoutMs));
    EXPECT_EQ (worker.getBackupFile (project.get()), juce::File());
    worker.unregisterModel (project.get());
    EXPECT_EQ (opened.loadFileAsString(), before);
    EXPECT_EQ (backups().size(), 1);
}

namespace
{
// A death test's folder, its run's own so that copies run side by side leave each other's
// backups alone. The child of a thread-safe death test runs the test again from its start and
// must find the same folder: it inherits the environment. The child is killed, so only the
// test's own process removes the folder.
struct CrashTestFolder
{
    static constexpr auto variable = "QL_BACKUP_CRASH_TEST_FOLDER";

    CrashTestFolder()
    {
        if (std::getenv (variable) == nullptr)
        {
            const auto name = "backup-death-test-" + juce::Uuid().toString();
            ::setenv (variable, juce::File::getCurrentWorkingDirectory().getChildFile (name).getFullPathName().toRawUTF8(), 1);
        }
        folder = juce::File (juce::String (std::getenv (variable)));
        folder.createDirectory();
    }

    ~CrashTestFolder()
    {
        folder.deleteRecursively();
        ::unsetenv (variable);
    }

    juce::File folder;
};
} // namespace

TEST (ProjectBackupCrashDeathTest, ACrashLeavesTheBackupAndTheNextStartFindsIt)
{
    const CrashTestFolder own;
    const auto& folder = own.folder;
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT (
        {
            // The worker exists before the handler, which then only creates the prepared file.
            ProjectBackupWorker worker (folder);
            juce::SystemStats::setApplicationCrashHandler ([] (void*) { ProjectBackupWorker::writeCrashIndicator(); });
            const auto project = makeProject ({}, { "la" });
            worker.registerModel (project.get(), [&] { return project.get(); });
            edit (*project, 0, "edited before the crash");
            worker.copyNextProject();
            worker.waitUntilWritten (ql::testing::eventTimeoutMs);
            std::raise (SIGSEGV);
        },
        ::testing::KilledBySignal (SIGKILL), "");

    ProjectBackupWorker nextStart (folder);
    EXPECT_TRUE (nextStart.hasDetectedCrash());
    const auto left = folder.findChildFiles (juce::File::findFiles, false, "*.qlp");
    ASSERT_EQ (left.size(), 1);
    EXPECT_EQ (lyricsIn (left[0]), juce::StringArray ({ "edited before the crash" }));
}

TEST (ProjectBackupCrashDeathTest, AStudioKilledWithoutWarningIsFoundByItsSessionMarker)
{
    const CrashTestFolder own;
    const auto& folder = own.folder;
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // No handler sees SIGKILL: nothing but the marker tells of it.
    EXPECT_EXIT (
        {
            ProjectBackupWorker worker (folder);
            const auto project = makeProject ({}, { "edited before the kill" });
            worker.registerModel (project.get(), [&] { return project.get(); });
            worker.copyNextProject();
            worker.waitUntilWritten (ql::testing::eventTimeoutMs);
            ::kill (::getpid(), SIGKILL);
        },
        ::testing::KilledBySignal (SIGKILL), "");

    {
        ProjectBackupWorker nextStart (folder);
        EXPECT_TRUE (nextStart.hasDetectedCrash());
        EXPECT_FALSE (folder.getChildFile (ProjectBackupWorker::crashIndicatorName).exists());
    }
    // That start ended cleanly: the one after it finds nothing.
    EXPECT_FALSE (ProjectBackupWorker (folder).hasDetectedCrash());
    const auto left = folder.findChildFiles (juce::File::findFiles, false, "*.qlp");
    ASSERT_EQ (left.size(), 1);
    EXPECT_EQ (lyricsIn (left[0]), juce::StringArray ({ "edited before the kill" }));
}

namespace
{
// Clock ticks since the boot, as the kernel tells a process's start ("self" or a number).
juce::String startTimeOf (const juce::String& process)
{
    const auto stat = juce::File ("/proc/" + process + "/stat").loadFileAsString();
    return juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {})[19];
}

// A process of this program forked from the test: one that waits until it is killed, or one that
// has ended and waits for the test to reap it (a zombie).
struct ForkedProcess
{
    enum Kind
    {
        waiting,
        zombie
    };

    explicit ForkedProcess (Kind kind) : pid (::fork())
    {
        if (pid == 0)
        {
            if (kind == zombie)
                ::_exit (0);
            for (;;)
                ::pause();
        }
        // Waits for the end without reaping it.
        siginfo_t info {};
        if (kind == zombie)
            ::waitid (P_PID, (id_t) pid, &info, WEXITED | WNOWAIT);
    }
    ~ForkedProcess()
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }
    juce::String startTime() const { return startTimeOf (juce::String (pid)); }

    const pid_t pid;
};
} // namespace

TEST_F (RecoveryFolder, OnlyMarkersOfSessionsThatAreGoneCountAsAbnormalEnds)
{
    const auto bootId = juce::File ("/proc/sys/kernel/random/boot_id").loadFileAsString().trim();
    const ForkedProcess running (ForkedProcess::waiting), reapable (ForkedProcess::zombie);
    const auto named = [] (pid_t pid) { return "session-" + juce::String ((int) pid); };
    const auto otherProgram = named (::getppid()); // the test runner or the shell
    struct Case
    {
        const char* name;
        juce::String file, content;
        bool abnormalEnd;
        const char* backup = ""; // named in the marker, and whether it is offered as an earlier run's
        bool backupOffered = false;
    };
    const Case cases[] = {
        { "a process that is gone", "session-999999999", bootId + "\n12345", true },
        { "a studio still running beside this one", named (running.pid), bootId + "\n" + running.startTime() + "\nkept.qlp", false, "kept.qlp", false },
        { "a studio that died and waits to be reaped", named (reapable.pid), bootId + "\n" + reapable.startTime(), true },
        { "a number handed to another program since", otherProgram, bootId + "\n1", true },
        { "a process of an earlier boot with a number now in use", named (running.pid), "another boot\n" + running.startTime(), true },
        { "another session of this process", named (::getpid()), bootId + "\n" + startTimeOf ("self"), false },
        // Markers of older builds name no start time.
        { "an older build's studio still running", named (running.pid), bootId, false },
        { "an older build's studio waiting to be reaped", named (reapable.pid), bootId, true },
        { "an older build's number handed to another program", otherProgram, bootId, true },
        { "an older build's number now this process's", named (::getpid()), bootId, true },
        { "an older build's process that is gone", "session-999999999", bootId, true },
        { "a file that is no marker", "session-notes.txt", bootId, false },
        { "a marker name without a number", "session-", bootId, false },
        { "a number too large for a process", "session-99999999999999999999", bootId, false },
        { "a number no process has", "session-0", bootId + "\n1\nkept.qlp", false, "kept.qlp", true },
        { "a file too large for a marker", named (running.pid), bootId + "\n" + running.startTime() + juce::String::repeatedString ("\nx", 40000), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto marker = folder.getChildFile (c.file);
        ASSERT_TRUE (marker.replaceWithText (c.content));
        const auto backup = juce::String (c.backup).isEmpty() ? juce::File() : folder.getChildFile (c.backup);
        if (backup != juce::File())
        {
            ASSERT_TRUE (backup.replaceWithText ("backup"));
        }
        {
            ProjectBackupWorker worker (folder);
            EXPECT_EQ (worker.hasDetectedCrash(), c.abnormalEnd);
            if (backup != juce::File())
            {
                EXPECT_EQ (worker.isBackupOfEarlierRun (backup), c.backupOffered);
            }
            // A marker of this process is the worker's own now, and goes at its end.
            if (c.file != named (::getpid()))
            {
                EXPECT_EQ (marker.exists(), ! c.abnormalEnd);
            }
        }
        marker.deleteFile();
        backup.deleteFile();
        // Each worker took its own marker away at its end.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 0);
    }
}

// The studio died while it rewrote its marker: the half-written one goes with the marker once
// its session is known to have ended, and a running studio's is left alone.
TEST_F (RecoveryFolder, WhatAnUnfinishedWriteOfAMarkerLeftGoesOnlyOnceItsSessionHasEnded)
{
    const auto bootId = juce::File ("/proc/sys/kernel/random/boot_id").loadFileAsString().trim();
    const ForkedProcess running (ForkedProcess::waiting);
    const auto ended = folder.getChildFile ("session-999999999"), live = folder.getChildFile ("session-" + juce::String ((int) running.pid));
    ASSERT_TRUE (ended.replaceWithText (bootId + "\n12345\nSong_0123abcd.qlp"));
    ASSERT_TRUE (live.replaceWithText (bootId + "\n" + running.startTime() + "\nLive_0123abcd.qlp"));
    const auto leftoverOfEnded = ql::testing::leaveInterruptedSave (ended, ended.loadFileAsString());
    const auto leftoverOfLive = ql::testing::leaveInterruptedSave (live, live.loadFileAsString());
    const auto survey = SessionMarker::collectAbandoned (folder);
    EXPECT_TRUE (survey.abandonedFound);
    EXPECT_FALSE (ended.exists());
    EXPECT_FALSE (leftoverOfEnded.exists());
    EXPECT_TRUE (live.existsAsFile());
    EXPECT_TRUE (leftoverOfLive.existsAsFile());
}

// A write that fails is reported to its model on the message thread, once until a backup of it
// is written again; a model that left hears nothing.
TEST_F (RecoveryFolder, AFailedBackupIsReportedToItsModelOnceUntilOneIsWrittenAgain)
{
    std::atomic<bool> failing { true };
    const auto writer = [&] (const Project& copy, const juce::File& target) {
        return failing ? juce::String ("the disk is full") : ProjectBackupWorker::writeBackup (copy, target);
    };
    const auto project = makeProject ("/songs/Full.qlp", { "la" });
    ProjectBackupWorker worker (folder, ProjectBackupWorker::backupIntervalMs, writer);
    juce::StringArray reports;
    registerNotingFailures (worker, project.get(), reports);
    const auto tick = [&] { tickAndDeliver (worker); };
    struct Step
    {
        bool fails;
        int reportsAfter;
    };
    for (const auto& step : { Step { true, 1 }, Step { true, 1 }, Step { false, 1 }, Step { false, 1 }, Step { true, 2 } })
    {
        failing = step.fails;
        tick();
        EXPECT_EQ (reports.size(), step.reportsAfter) << reports.joinIntoString ("\n");
    }
    for (const auto& report : reports)
        EXPECT_EQ (report, worker.getBackupFile (project.get()).getFileName() + ": the disk is full");

    // Written again, then failed, and gone before the report was delivered.
    failing = false;
    tick();
    failing = true;
    worker.copyNextProject();
    ASSERT_TRUE (worker.waitUntilWritten (ql::testing::eventTimeoutMs));
    worker.unregisterModel (project.get());
    EXPECT_TRUE (ql::testing::dispatchPostedMessages());
    EXPECT_EQ (reports.size(), 2);
}

// The end without a shutdown (the display went away): every open project's last state is written
// first, each to its own backup, whether or not a tick had copied it before; a write that fails
// or does not end in time is told as such, and its backup keeps the earlier state it held.
TEST_F (RecoveryFolder, TheFinalBackupsHoldTheLastEditsOrSayWhyNot)
{
    std::atomic<bool> ending { false };
    juce::WaitableEvent slowWriteMayEnd;
    const auto writer = [&] (const Project& copy, const juce::File& target) {
        if (ending && copy.filePath.endsWith ("Full.qlp"))
            return juce::String ("the disk is full");
        if (ending && copy.filePath.endsWith ("Slow.qlp"))
            slowWriteMayEnd.wait (-1); // the test lets it end once the end is over
        return ProjectBackupWorker::writeBackup (copy, target);
    };
    const auto saved = makeProject ("/songs/Saved.qlp", { "saved" }), untitled = makeProject ({}, { "untitled" }),
               full = makeProject ("/songs/Full.qlp", { "full" }), slow = makeProject ("/songs/Slow.qlp", { "slow" });
    // The slow one alone, so that the others are never waited for beside it.
    ProjectBackupWorker worker (folder.getChildFile ("quick"), ProjectBackupWorker::backupIntervalMs, writer),
        slowWorker (folder.getChildFile ("slow"), ProjectBackupWorker::backupIntervalMs, writer);
    for (auto* f : { &worker, &slowWorker })
        f->getRecoveryFolder().createDirectory();
    for (const auto* project : { saved.get(), full.get(), untitled.get() })
        worker.registerModel (project, [project] { return project; });
    slowWorker.registerModel (slow.get(), [&] { return slow.get(); });
    // Every one but the untitled project was backed up once before its last edit.
    for (int i = 0; i < 2; ++i)
        tickAndDeliver (worker);
    tickAndDeliver (slowWorker);
    for (auto* project : { saved.get(), untitled.get(), full.get(), slow.get() })
        edit (*project, 0, "edited");

    ending = true;
    const auto outcome = worker.writeFinalBackups (ql::testing::eventTimeoutMs, true);
    const auto slowOutcome = slowWorker.writeFinalBackups (1, true);
    struct Expected
    {
        const Project* project;
        const FinalBackup& told;
        juce::String lyric, problem;
    };
    ASSERT_EQ (outcome.size(), 3u);
    ASSERT_EQ (slowOutcome.size(), 1u);
    for (const auto& e : { Expected { saved.get(), outcome[0], "edited", {} }, Expected { full.get(), outcome[1], "full", "the disk is full" },
                           Expected { untitled.get(), outcome[2], "edited", {} },
                           Expected { slow.get(), slowOutcome[0], "slow", "it was not written within 1 ms" } })
    {
        SCOPED_TRACE (e.lyric + " " + e.project->filePath);
        EXPECT_EQ (e.told.projectPath, e.project->filePath);
        EXPECT_EQ (e.told.problem, e.problem);
        EXPECT_EQ (lyricsIn (e.told.backup), juce::StringArray ({ e.lyric }));
        const auto words = FinalBackups::describe ({ e.told });
        EXPECT_TRUE (words.contains (e.problem.isEmpty() ? "was written to its recovery backup " + e.told.backup.getFullPathName()
                                                         : "Its recovery backup " + e.told.backup.getFullPathName() + " holds an earlier state"))
            << words;
    }
    slowWriteMayEnd.signal();

    // The offer of the next start is made whenever any of the projects has a backup kept, in
    // whatever order they are told: the last one may have none.
    const FinalBackup lost { "/songs/Lost.qlp", folder.getChildFile ("never-written.qlp"), "the disk is full" };
    struct Told
    {
        std::vector<FinalBackup> backups;
        bool offered;
    };
    const Told told[] = {
        { { outcome[0], lost }, true },
        { { lost, outcome[0] }, true },
        { { outcome[1], outcome[2], lost }, true },
        { { lost }, false },
    };
    for (const auto& t : told)
    {
        const auto words = FinalBackups::describe (t.backups);
        SCOPED_TRACE (words);
        EXPECT_EQ (words.contains ("Recovery backups are offered at the next start."), t.offered);
        EXPECT_TRUE (words.contains ("The last state of \"/songs/Lost.qlp\" was not written to a recovery backup: the disk is full. No backup of it is kept."));
    }
}

// The file beside a saved project's backup, which names the project, cannot be written while a
// folder with files in it stands in its place: the model is told once, naming that file, until
// it is written again.
TEST_F (RecoveryFolder, AFileBesideTheBackupThatCannotBeWrittenIsReportedOnceNamingIt)
{
    const auto project = makeProject ("/songs/Beside.qlp", { "la" });
    ProjectBackupWorker worker (folder);
    juce::StringArray reports;
    registerNotingFailures (worker, project.get(), reports);
    const auto tick = [&] { tickAndDeliver (worker); };
    tick();
    const auto backup = worker.getBackupFile (project.get()), beside = ProjectBackupWorker::projectPathFileOf (backup);
    ASSERT_TRUE (beside.existsAsFile());
    ASSERT_TRUE (beside.deleteFile());
    ASSERT_TRUE (beside.getChildFile ("kept").create());

    tick();
    tick();
    ASSERT_EQ (reports.size(), 1) << reports.joinIntoString ("\n");
    EXPECT_TRUE (reports[0].startsWith (backup.getFileName() + ": ")) << reports[0];
    EXPECT_TRUE (reports[0].contains ("\"" + beside.getFileName() + "\"")) << reports[0];

    ASSERT_TRUE (beside.deleteRecursively());
    tick();
    EXPECT_EQ (ProjectBackupWorker::readProjectFileOf (backup), juce::File ("/songs/Beside.qlp"));
    EXPECT_EQ (reports.size(), 1);
    worker.unregisterModel (project.get());
}

// A backup the studio could not open again is not written: the earlier one stays, and opens.
TEST_F (RecoveryFolder, AProjectBeyondWhatAProjectMayHoldKeepsItsEarlierBackup)
{
    const auto project = makeProject ("/songs/Big.qlp", { "la" });
    ProjectBackupWorker worker (folder);
    worker.registerModel (project.get(), [&] { return project.get(); });
    worker.copyNextProject();
    ASSERT_TRUE (worker.waitUntilWritten (ql::testing::eventTimeoutMs));
    const auto backup = worker.getBackupFile (project.get());
    const auto earlier = backup.loadFileAsString();

    while (project->getNumTracks() <= ProjectBounds::maximumTracks)
        project->addTrack (std::make_unique<Track>(), -1, false);
    worker.copyNextProject();
    ASSERT_TRUE (worker.waitUntilWritten (ql::testing::eventTimeoutMs));
    EXPECT_EQ (backup.loadFileAsString(), earlier);
    QLPProjectFormat format;
    const auto reopened = ProjectFormat::loadProject (format, backup);
    ASSERT_NE (reopened, nullptr) << format.error;
    EXPECT_EQ (reopened->getNumTracks(), 1);
    worker.unregisterModel (project.get());
}

// Something else in a marker's place would hold the start if it were read: it is named in the
// log and left alone, and counts as no session.
TEST_F (RecoveryFolder, AFifoOrADeviceInAMarkersPlaceIsNamedAndLeftAlone)
{
    const auto fifo = folder.getChildFile ("session-999999998"), endless = folder.getChildFile ("session-999999997");
    ASSERT_TRUE (ql::testing::makeFifo (fifo));
    ASSERT_TRUE (ql::testing::makeEndlessFile (endless));
    struct Log : juce::Logger
    {
        void logMessage (const juce::String& message) override { lines.add (message); }
        juce::StringArray lines;
    } log;
    juce::Logger::setCurrentLogger (&log);
    const ql::testing::FifoRelease release ({ fifo });
    const auto survey = SessionMarker::collectAbandoned (folder);
    juce::Logger::setCurrentLogger (nullptr);
    EXPECT_FALSE (release.released()) << "the survey waited on the FIFO";

    EXPECT_FALSE (survey.abandonedFound);
    EXPECT_TRUE (survey.unreadableFound);
    for (const auto& marker : { fifo, endless })
    {
        EXPECT_TRUE (marker.exists());
        EXPECT_TRUE (log.lines.contains ("\"" + marker.getFullPathName() + "\" could not be read: it is no regular file.")) << log.lines.joinIntoString ("\n");
    }
}

// The session of a marker that cannot be read may have ended: its backup is offered, and kept
// until the user has dealt with it.
TEST_F (RecoveryFolder, TheBackupOfASessionWhoseMarkerCannotBeReadIsOfferedAndKept)
{
    const auto fifo = folder.getChildFile ("session-999999998"), backup = folder.getChildFile ("Song_0123abcd.qlp");
    ASSERT_TRUE (ql::testing::makeFifo (fifo));
    ASSERT_TRUE (backup.replaceWithText ("{}"));
    const ql::testing::FifoRelease release ({ fifo });
    {
        ProjectBackupWorker worker (folder);
        EXPECT_TRUE (worker.hasDetectedCrash());
        EXPECT_TRUE (worker.isBackupOfEarlierRun (backup));
    }
    EXPECT_TRUE (backup.existsAsFile());
    EXPECT_TRUE (fifo.exists());
}

// A studio of another user, which this one may not signal, runs beside it: its marker and
// backups are left alone. The check runs in a child that gives up the test's rights.
TEST_F (RecoveryFolder, AStudioThisOneMayNotSignalIsAlive)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only a privileged test can give up its rights";
    // The child is this process forked: the marker names its parent.
    ::testing::FLAGS_gtest_death_test_style = "fast";
    const auto bootId = juce::File ("/proc/sys/kernel/random/boot_id").loadFileAsString().trim();
    const auto live = folder.getChildFile ("session-" + juce::String ((int) ::getpid()));
    for (const auto& content : { bootId + "\n" + startTimeOf ("self") + "\nSong_0123abcd.qlp", bootId })
    {
        SCOPED_TRACE (content.upToFirstOccurrenceOf ("\n", false, false) != content ? "marker with start time" : "older build's marker");
        ASSERT_TRUE (live.replaceWithText (content));
        EXPECT_EXIT (
            {
                constexpr uid_t nobody = 65534;
                if (::setgid (nobody) != 0 || ::setuid (nobody) != 0 || ::kill (::getppid(), 0) == 0 || errno != EPERM)
                    std::_Exit (2);
                const auto survey = SessionMarker::collectAbandoned (folder);
                const auto keptBackups = content == bootId || survey.backupsOfLiveSessions.count ("Song_0123abcd.qlp") == 1;
                std::_Exit (! survey.abandonedFound && live.existsAsFile() && keptBackups ? 0 : 1);
            },
            ::testing::ExitedWithCode (0), "");
    }
}

TEST_F (RecoveryFolder, BackupsTheUserDealtWithGoAtACleanEndAndTheOthersStay)
{
    const auto opened = folder.getChildFile ("Opened_0123abcd.qlp"), declined = folder.getChildFile ("Declined_0123abcd.qlp"),
               kept = folder.getChildFile ("Kept_0123abcd.qlp"), elsewhere = folder.getSiblingFile ("Elsewhere.qlp");
    for (const auto& file : { opened, declined, kept, elsewhere })
        ASSERT_TRUE (file.replaceWithText ("{}"));
    {
        ProjectBackupWorker worker (folder);
        for (const auto& file : { opened, declined, elsewhere })
            worker.earlierBackupDealtWith (file);
        // Until this run ends cleanly they are still there to be offered after another crash.
        EXPECT_EQ (backups().size(), 3);
    }
    EXPECT_EQ (backups(), juce::Array<juce::File> ({ kept }));
    EXPECT_TRUE (elsewhere.existsAsFile());
    elsewhere.deleteFile();
}

// A backup being written when its studio died is half a project: never offered nor counted, and
// gone with the backup it belongs to once the user has dealt with that one.
TEST_F (RecoveryFolder, WhatAnUnfinishedBackupLeftIsNeverOfferedAndGoesWithItsBackup)
{
    const auto song = makeProject ("/songs/a/Song.qlp", { "la", "li" });
    const auto text = QLPProjectFormat().writeProjectToString (*song);
    // The studio died during the first write of a backup: nothing is left to recover.
    const auto orphan = ql::testing::leaveInterruptedSave (folder.getChildFile ("Untitled_89abcdef.qlp"), text);
    ASSERT_TRUE (orphan.existsAsFile());
    {
        ProjectBackupWorker worker (folder);
        EXPECT_FALSE (worker.hasBackupsOfEarlierRuns());
        EXPECT_FALSE (worker.isBackupOfEarlierRun (orphan));
    }

    // It died while replacing whole backups, and while writing the path beside one.
    const auto opened = folder.getChildFile ("Song_0123abcd.qlp"), declined = folder.getChildFile ("Declined_0123abcd.qlp");
    juce::Array<juce::File> leftoversOfOpened, leftoversOfDeclined;
    for (const auto& backup : { opened, declined })
    {
        ASSERT_EQ (ProjectBackupWorker::writeBackup (*song, backup), "");
        auto& leftovers = backup == opened ? leftoversOfOpened : leftoversOfDeclined;
        for (const auto& written : { backup, ProjectBackupWorker::projectPathFileOf (backup) })
            leftovers.add (ql::testing::leaveInterruptedSave (written, written.loadFileAsString()));
        ASSERT_FALSE (leftovers.contains (juce::File()));
    }
    {
        ProjectBackupWorker worker (folder);
        EXPECT_TRUE (worker.isBackupOfEarlierRun (opened));
        EXPECT_TRUE (worker.isBackupOfEarlierRun (declined));
        for (const auto& leftover : leftoversOfOpened)
            EXPECT_FALSE (worker.isBackupOfEarlierRun (leftover)) << leftover.getFileName();
        worker.earlierBackupDealtWith (opened);
    }
    for (const auto& gone : leftoversOfOpened)
        EXPECT_FALSE (gone.exists()) << gone.getFileName();
    EXPECT_FALSE (opened.exists());
    EXPECT_TRUE (declined.existsAsFile());
    // With no studio beside it, a start takes every leftover of an ended session away.
    for (const auto& gone : leftoversOfDeclined)
        EXPECT_FALSE (gone.exists()) << gone.getFileName();
    EXPECT_FALSE (orphan.exists());
}

// Half-written temporaries of killed writes, in the recovery folder and beside a project, go at
// a later start (or open) unless a studio runs beside it; files merely named alike stay.
TEST_F (RecoveryFolder, LeftoversOfKilledWritesGoAtALaterStartUnlessAStudioRunsBeside)
{
    const auto song = makeProject ("/songs/a/Song.qlp", { "la", "li" });
    const auto text = QLPProjectFormat().writeProjectToString (*song);
    const auto projectFolder = folder.getChildFile ("songs");
    ASSERT_TRUE (projectFolder.createDirectory());
    const auto project = projectFolder.getChildFile ("Song.qlp");
    ASSERT_TRUE (project.replaceWithText (text));
    // A user's own files whose names look alike, but not exactly like a temporary's.
    const juce::File usersFiles[] = { folder.getChildFile (".Song_tempNOTES.qlp"), folder.getChildFile ("Song_temp1a2b.qlp"),
                                      projectFolder.getChildFile (".Song_temp1a2b.txt"), projectFolder.getChildFile (".Song.qlp") };
    for (const auto& file : usersFiles)
        ASSERT_TRUE (file.replaceWithText ("mine"));
    const auto leaveLeftovers = [&] {
        return juce::Array<juce::File> { ql::testing::leaveInterruptedSave (folder.getChildFile ("Song_0123abcd.qlp"), text),
                                         ql::testing::leaveInterruptedSave (project, text) };
    };

    // A studio running beside the start: nothing goes, it may be writing them.
    const auto leftovers = leaveLeftovers();
    {
        const ForkedProcess beside (ForkedProcess::waiting);
        const auto bootId = juce::File ("/proc/sys/kernel/random/boot_id").loadFileAsString().trim();
        const auto marker = folder.getChildFile ("session-" + juce::String ((int) beside.pid));
        ASSERT_TRUE (marker.replaceWithText (bootId + "\n" + beside.startTime()));
        {
            ProjectBackupWorker starting (folder);
            starting.removeLeftoverTemporariesOf (project);
        }
        for (const auto& kept : leftovers)
            EXPECT_TRUE (kept.existsAsFile()) << kept.getFileName();
        marker.deleteFile();
    }

    // Alone, the start removes those in the recovery folder, opening the project those beside it.
    {
        ProjectBackupWorker alone (folder);
        EXPECT_FALSE (leftovers[0].exists());
        EXPECT_TRUE (leftovers[1].existsAsFile());
        alone.removeLeftoverTemporariesOf (project);
        EXPECT_FALSE (leftovers[1].exists());
    }
    for (const auto& file : usersFiles)
        EXPECT_EQ (file.loadFileAsString(), "mine") << file.getFileName();
    EXPECT_EQ (project.loadFileAsString(), text);
}

// Beside the backup of a saved project its file is named, so that the recovered project is that
// file's; it goes with the backup. What stands there in its place names no file.
TEST_F (RecoveryFolder, ABackupNamesTheProjectFileItBelongsTo)
{
    const auto saved = makeProject ("/songs/a/First.qlp", { "la" });
    const auto unsaved = makeProject ({}, { "lu" });
    {
        ProjectBackupWorker worker (folder);
        for (const auto* project : { saved.get(), unsaved.get() })
        {
            worker.registerModel (project, [project] { return project; });
            worker.copyNextProject();
            ASSERT_TRUE (worker.waitUntilWritten (ql::testing::eventTimeoutMs));
        }
        EXPECT_EQ (ProjectBackupWorker::readProjectFileOf (worker.getBackupFile (saved.get())), juce::File ("/songs/a/First.qlp"));
        EXPECT_EQ (ProjectBackupWorker::readProjectFileOf (worker.getBackupFile (unsaved.get())), juce::File());
        worker.unregisterModel (saved.get());
    }
    EXPECT_TRUE (folder.findChildFiles (juce::File::findFiles, false, "*").isEmpty());

    const auto backup = folder.getChildFile ("Song_0123abcd.qlp"), pathFile = ProjectBackupWorker::projectPathFileOf (backup);
    ASSERT_TRUE (backup.replaceWithText ("{}"));
    struct Case
    {
        const char* name;
        std::function<bool()> make;
    };
    const Case cases[] = {
        { "a relative path", [&] { return pathFile.replaceWithText ("songs/Song.qlp"); } },
        { "two lines", [&] { return pathFile.replaceWithText ("/songs/Song.qlp\n/songs/Other.qlp"); } },
        { "no text", [&] { return pathFile.replaceWithData ("/songs/\xff.qlp", 12); } },
        { "an endless file", [&] { return ql::testing::makeEndlessFile (pathFile); } },
        { "a FIFO", [&] { return ql::testing::makeFifo (pathFile); } },
        { "a folder", [&] { return pathFile.createDirectory().wasOk(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        pathFile.deleteRecursively();
        ASSERT_TRUE (c.make());
        const ql::testing::FifoRelease release ({ pathFile });
        EXPECT_EQ (ProjectBackupWorker::readProjectFileOf (backup), juce::File());
        EXPECT_FALSE (release.released()) << "the reader waited on the FIFO";
    }
    pathFile.deleteRecursively();
}

TEST_F (RecoveryFolder, ABackupFindsItsAudioFromTheRecoveryFolder)
{
    juce::TemporaryFile songFolder;
    const auto audio = songFolder.getFile().getChildFile ("takes/piano.wav");
    auto project = makeProject (songFolder.getFile().getChildFile ("Song.qlp").getFullPathName(), { "la" });
    auto track = std::make_unique<Track> (project.get());
    track->mainRef.isInstrumental = true;
    auto* added = project->getTrack (project->addTrack (std::move (track), -1, false));
    added->mainRef.setAudio (audio, false);
    ASSERT_EQ (added->mainRef.getAudio()->filename, "takes/piano.wav");

    ProjectBackupWorker worker (folder);
    worker.registerModel (project.get(), [&] { return project.get(); });
    worker.copyNextProject();
    ASSERT_TRUE (worker.waitUntilWritten (ql::testing::eventTimeoutMs));
    const auto backup = worker.getBackupFile (project.get());
    QLPProjectFormat format;
    const auto recovered = ProjectFormat::loadProject (format, backup);
    ASSERT_NE (recovered, nullptr);
    EXPECT_EQ (recovered->getTrack (1)->mainRef.getAudioFile(), audio);
    // The live project keeps its own relative name.
    EXPECT_EQ (added->mainRef.getAudio()->filename, "takes/piano.wav");
    worker.unregisterModel (project.get());
}
