// A crashed run's backups met through the window's own recovery box: declined, they stay for the
// next start, which offers them again; only each run's own backups go when it ends cleanly. A
// backup that cannot be written is told in the window's box.
#include "app/StudioDialogs.h"
#include "app/tests/DialogTestSupport.h"
#include "app/tests/StudioWindowFixture.h"
#include "appmodel/FileErrorMessages.h"
#include "appmodel/StartupTaskListFactory.h"
#include "formats/QLPProjectFormat.h"
#include "model/ProjectBounds.h"
#include "services/backup/ProjectBackupWorker.h"
#include "services/backup/SessionMarker.h"
#include "tools/testing/InterruptedSave.h"
#include "tools/testing/NotRegularFiles.h"

namespace
{
using namespace window_test;

class CrashRecoveryInWindow : public StudioWindow
{
protected:
    void SetUp() override
    {
        StudioWindow::SetUp();
        model->setDialogs (std::make_unique<StudioDialogs> (window.getComponent()));
        recovery = ApplicationPaths::getRecoveryFolder();
    }

    // A start of the studio over the folder: the window's project is backed up, and the start-up
    // asks what the folder holds; null when it asks nothing.
    CustomModalDialog* start()
    {
        auto& worker = ProjectBackupWorker::getInstance (recovery);
        worker.registerModel (model, [this] { return model->getProject(); });
        worker.copyNextProject();
        EXPECT_TRUE (worker.waitUntilWritten (ql::testing::eventTimeoutMs));
        ownBackup = worker.getBackupFile (model);
        EXPECT_TRUE (ownBackup.existsAsFile());

        tasks = std::make_shared<StartupTaskList>();
        auto services = StartupTaskListFactory::servicesOf (*model);
        services.hasAudioDevice = [] { return true; };
        services.telemetryAnswered = [] { return true; };
        StartupTaskListFactory::addApplicationTasks (tasks, model, &main(), services);
        const auto asks = tasks->getNumTasks() > 0;
        tasks->runNextTask();
        return asks ? dialog_test::awaitModalDialog() : nullptr;
    }

    // The run the window began with ends, and a crashed run left a whole backup of the song: one
    // note, sung "kept".
    juce::File writeCrashedRunsBackup (Project& song)
    {
        ProjectBackupWorker::deleteInstance();
        song.filePath = folder.getFile().getChildFile ("song.qlp").getFullPathName();
        song.getTrack (0)->mainGroup.addNote (makeNote (0, quarter, 64), -1, false);
        song.getTrack (0)->mainGroup.getNote (0)->lyrics = "kept";
        const auto backup = recovery.getChildFile (ProjectBackupWorker::backupNameFor (song.filePath, nullptr, juce::Time::getCurrentTime(), "crashed"));
        EXPECT_EQ (ProjectBackupWorker::writeBackup (song, backup), "");
        return backup;
    }

    // A clean end of the run: the worker goes as at the application's shutdown.
    void quit()
    {
        ProjectBackupWorker::deleteInstance();
        EXPECT_FALSE (ownBackup.exists()) << "this run's own backup stays after its clean end";
    }

    juce::File recovery; // the scratch application folder's
    std::shared_ptr<StartupTaskList> tasks;
    juce::File ownBackup;
};
} // namespace

TEST_F (CrashRecoveryInWindow, DecliningTheOfferKeepsTheCrashedRunsBackupsUntilTheyAreOpened)
{
    struct Case
    {
        const char* name;
        bool markerUnreadable; // a FIFO where the crashed session's marker was
    };
    for (const auto& c : { Case { "marker", false }, Case { "fifo-in-the-markers-place", true } })
    {
        SCOPED_TRACE (c.name);
        // The run the window began with ends; a crashed one's backup and marker are in the folder.
        Project song;
        const auto backup = writeCrashedRunsBackup (song);
        const auto marker = recovery.getChildFile ("session-999999999"); // no process has that number
        if (c.markerUnreadable)
        {
            ASSERT_TRUE (ql::testing::makeFifo (marker));
        }
        else
        {
            ASSERT_TRUE (SessionMarker::write (recovery, { backup.getFileName() }).moveFileTo (marker));
        }
        const ql::testing::FifoRelease release ({ marker });

        // Declined at two starts in turn: each time the backup is still there and offered again.
        for (int declined = 0; declined < 2; ++declined)
        {
            SCOPED_TRACE (declined);
            auto* box = start();
            ASSERT_NE (box, nullptr) << "no offer";
            EXPECT_EQ (dialog_test::messageBoxesShown(), juce::StringArray (StartupTaskListFactory::recoveryQuestion));
            if (declined == 0)
                screenshot (*box, juce::String ("recovery-offer-") + c.name);
            clickInModalDialog ("Cancel");
            EXPECT_TRUE (tasks->isEmpty());
            EXPECT_NE (model->getProject()->getTrack (0)->mainGroup.getNumNotes(), 1);
            quit();
            EXPECT_TRUE (backup.existsAsFile());
            EXPECT_TRUE (ProjectBackupWorker::projectPathFileOf (backup).existsAsFile());
        }

        // Opened at last: the user has it, and the run's clean end takes the backup away.
        auto* box = start();
        ASSERT_NE (box, nullptr) << "no offer";
        clickInModalDialog ("OK");
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return model->getProject()->getTrack (0)->mainGroup.getNumNotes() == 1; }));
        EXPECT_EQ (model->getProject()->getTrack (0)->mainGroup.getNote (0)->lyrics, "kept");
        EXPECT_EQ (model->getProject()->filePath, song.filePath);
        quit();
        EXPECT_FALSE (backup.exists());
        EXPECT_FALSE (ProjectBackupWorker::projectPathFileOf (backup).exists());
        // A FIFO is left alone; nothing else is left to offer.
        EXPECT_EQ (marker.exists(), c.markerUnreadable);
        marker.deleteFile();
        EXPECT_EQ (start(), nullptr);
        model->newProject();
    }
}

// The studio died while it replaced its backup: the half-written copy it left is newer than the
// whole backup, yet the offer opens the whole one, counts nothing more, and once it is opened both
// go at the run's clean end.
TEST_F (CrashRecoveryInWindow, TheOfferOpensTheWholeBackupNotWhatAnUnfinishedWriteOfItLeft)
{
    Project song;
    const auto backup = writeCrashedRunsBackup (song);
    ASSERT_TRUE (SessionMarker::write (recovery, { backup.getFileName() }).moveFileTo (recovery.getChildFile ("session-999999999")));
    song.getTrack (0)->mainGroup.getNote (0)->lyrics = "being written";
    const auto leftover = ql::testing::leaveInterruptedSave (backup, QLPProjectFormat().writeProjectToString (song));
    ASSERT_TRUE (leftover.existsAsFile());

    auto* box = start();
    ASSERT_NE (box, nullptr) << "no offer";
    EXPECT_EQ (dialog_test::messageBoxesShown(), juce::StringArray (StartupTaskListFactory::recoveryQuestion));
    screenshot (*box, "recovery-offer-beside-an-unfinished-backup");
    clickInModalDialog ("OK");
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return model->getProject()->getTrack (0)->mainGroup.getNumNotes() == 1; }));
    EXPECT_EQ (model->getProject()->getTrack (0)->mainGroup.getNote (0)->lyrics, "kept");
    EXPECT_EQ (model->getProject()->filePath, song.filePath);
    settle();
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << dialog_test::messageBoxesShown().joinIntoString ("\n");
    EXPECT_TRUE (tasks->isEmpty());

    quit();
    EXPECT_FALSE (backup.exists());
    EXPECT_FALSE (leftover.exists());
    EXPECT_EQ (start(), nullptr);
    model->newProject();
}

// A project the studio could not open again gets no backup: the user is told once, in the window's
// box, what that risks and what to do; once a backup is written again, a new failure is told anew.
TEST_F (CrashRecoveryInWindow, ABackupThatCannotBeWrittenIsToldOnceSayingWhatToDo)
{
    auto& worker = ProjectBackupWorker::getInstance (recovery);
    // A backup of a hundred thousand notes is heavy work on a loaded machine.
    const auto tick = [&] {
        worker.copyNextProject();
        EXPECT_TRUE (worker.waitUntilWritten (ql::testing::heavyWorkTimeoutMs));
        settle();
    };
    auto& notes = project().getTrack (0)->mainGroup;
    const auto overfill = [&] { fillGroupTo (notes, ProjectBounds::maximumNotesPerGroup + 1, 0); };
    tick();
    const auto backup = worker.getBackupFile (model);
    ASSERT_TRUE (backup.existsAsFile());
    // A write replaces the file: a new one has another time or size.
    const auto stamp = [&] { return backup.getLastModificationTime().toMilliseconds() * 1000 + backup.getSize(); };
    auto written = stamp();

    for (int failure = 0; failure < 2; ++failure)
    {
        SCOPED_TRACE (failure == 0 ? "first failure" : "after a backup was written again");
        overfill();
        tick();
        auto* box = dialog_test::awaitModalDialog();
        ASSERT_NE (box, nullptr) << "nothing told";
        const auto text = dialog_test::messageBoxesShown().joinIntoString ("");
        EXPECT_EQ (text, FileErrorMessages::backupFailed (backup, ProjectBounds::tooManyNotesInAGroup()));
        for (const auto* said : { "exceeds the studio's bound of 100,000 notes", "a crash would lose", "Undo", "then save the project" })
            EXPECT_TRUE (text.contains (said)) << text;
        EXPECT_FALSE (text.contains ("may be sound")) << text;
        dialog_test::press (*box, "OK");
        EXPECT_EQ (stamp(), written);

        tick();
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << "told again before a backup was written";

        notes.dropNotes ([last = notes.getNote (notes.getNumNotes() - 1)] (const Note& note) { return &note == last; });
        tick();
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
        EXPECT_NE (stamp(), written) << "no backup written within the bounds";
        written = stamp();
    }
    notes.dropNotes ([] (const Note&) { return true; });
}
