/*
 * Checks the queue of start-up steps and the factory that fills it for a main window. A step
 * continues the sequence by calling runNextTask, either directly or once its dialog is answered,
 * so the dialogs come one after another. StartupScript stands in for the application's services:
 * it notes what was shown or opened and parks the open dialog's callback in `pending`, and
 * answer() releases that callback and thereby drives the sequence on. The first tests use a bare
 * list, the next ones the scripted services, and the last one the services of a real application
 * model.
 */
#include "appmodel/StartupTaskListFactory.h"
#include "appmodel/tests/ApplicationModelTestSupport.h"
#include "tools/testing/InterruptedSave.h"
#include "tools/testing/MessageLoop.h"

#include <gtest/gtest.h>

namespace startup_tests
{
// A start-up sequence with scripted dialogs: each box or popup waits in `pending` until the test
// answers it, as a user would.
struct StartupScript
{
    // The services capture `this` and read the flags when they are called. A test can therefore
    // set the flags after construction, but the object must stay where it is and outlive every
    // list that uses it.
    StartupScript()
    {
        services.recoveryFolder = recovery.getFile();
        services.hasAudioDevice = [this] { return hasAudioDevice; };
        services.crashedWorkWaits = [this] { return crashDetected; };
        services.telemetryAnswered = [this] { return telemetryAnswered; };
        services.showMessageBox = [this] (int, const juce::String&, const juce::String& message, const juce::String&, juce::Component*, auto answer)
        {
            shown.add (message);
            // There is one slot for the open dialog. The callback is only stored here, so the
            // sequence stands still until the test calls answer().
            pending = [answer] (int a) { answer (a); };
        };
        services.showOkCancelBox = [this] (int, const juce::String&, const juce::String& message, juce::Component*, auto answer)
        {
            shown.add (message);
            pending = [answer] (int a) { answer (a); };
        };
        services.openRecoveredProject = [this] (const juce::File& f) { opened.add (f.getFileName()); };
        services.recoveredProjectDealtWith = [this] (const juce::File& f) { dealtWith.add (f.getFileName()); };
        services.isSettingsPanelOpen = [this] { return settingsPanelOpen; };
        // Works as a toggle: called while the panel is open, it would close it. The sequence
        // therefore has to ask isSettingsPanelOpen first, which the case with an open panel
        // checks.
        services.openSettingsPanel = [this] { shown.add ("settings panel"); settingsPanelOpen = ! settingsPanelOpen; };
        // Returning false means that no popup came up and `closed` will not be called. The
        // sequence then has to go on by itself, and the step is counted as a failure.
        services.showTelemetryPopup = [this] (juce::Component*, std::function<void()> closed)
        {
            if (! mainComponentAlive)
                return false;
            shown.add ("telemetry popup");
            pending = [closed] (int) { closed(); };
            return true;
        };
    }

    // The main window's own steps: a package installer that finishes later, a rescan at once.
    void addWindowTasks (StartupTaskList& list)
    {
        // The priorities 15 and 5 place these steps among the application's own: the installer
        // after the audio device message and before the recovery question, the rescan between that
        // question and the telemetry popup. The list is captured by reference and must outlive the
        // pending answer.
        list.addTask (15, [this, &list] { shown.add ("package installer"); pending = [&list] (int) { list.runNextTask(); }; });
        list.addTask (5, [this, &list] { shown.add ("scripts rescan"); list.runNextTask(); });
    }

    void answer (int a)
    {
        // The callback is taken out before it is called, because it may run on to the next dialog,
        // which stores a new callback in `pending`. Clearing the slot afterwards would lose that
        // one. The explicit nullptr is needed since a moved-from std::function is not guaranteed
        // to be empty.
        auto next = std::move (pending);
        pending = nullptr;
        // Fails the test when an answer is given and no dialog is waiting, for example when a case
        // lists one answer too many.
        ASSERT_TRUE (next);
        next (a);
    }

    // Adds the application's steps directly instead of through create(), whose second call in a
    // run no longer includes them. Every case of a table can thus have the full sequence.
    std::shared_ptr<StartupTaskList> applicationTasks()
    {
        auto list = std::make_shared<StartupTaskList>();
        StartupTaskListFactory::addApplicationTasks (list, nullptr, nullptr, services);
        return list;
    }

    // Used only as a unique path. Nothing exists there until a test creates the directory, so the
    // default is a crash without any recovered project.
    juce::TemporaryFile recovery { juce::String(), juce::File::tempDirectory };
    StartupTaskListFactory::Services services;
    // With these defaults all three application steps apply: no audio device, a crash and an
    // unanswered consent. Tests switch off what they do not want.
    bool hasAudioDevice = false, crashDetected = true, telemetryAnswered = false, settingsPanelOpen = false, mainComponentAlive = true;
    juce::StringArray shown, opened, dealtWith;
    std::function<void (int)> pending;
};
struct StartupTaskListFactoryTests : ::testing::Test, StartupScript
{
};
} // namespace startup_tests

using namespace startup_tests;

// Higher numbers run first and equal ones in the order they were added: d (20), then b and e (10),
// then a and c (0).
TEST (StartupTaskList, RunsByPriorityThenInOrderOfAdding)
{
    auto list = std::make_shared<StartupTaskList>();
    juce::StringArray ran;
    for (auto [priority, name] : { std::pair { 0, "a" }, { 10, "b" }, { 0, "c" }, { 20, "d" }, { 10, "e" } })
        list->addTask (priority, [&ran, &list, n = juce::String (name)] { ran.add (n); list->runNextTask(); });
    list->runNextTask();
    EXPECT_EQ (ran.joinIntoString (""), "dbeac");
    EXPECT_TRUE (list->isEmpty());
    list->runNextTask(); // empty: nothing
}

// Tasks that fail before continuing, by throwing or by being empty, are noted and the list moves
// on for them. One that throws after continuing is noted as well, but must not push the sequence a
// second time.
TEST (StartupTaskList, FailedAndUnknownTasksAreNotedAndTheSequenceGoesOn)
{
    auto list = std::make_shared<StartupTaskList>();
    juce::StringArray ran, told;
    list->onFailure = [&] (const juce::String& reason) { told.add (reason); };
    list->addTask (30, [] { throw std::runtime_error ("the package is damaged"); });
    list->addTask (20, {});
    // Continues the sequence and then fails: the next task must not run twice.
    list->addTask (10, [&] { ran.add ("late failure"); list->runNextTask(); throw std::runtime_error ("after continuing"); });
    list->addTask (5, [&] { ran.add ("rescan"); });
    list->addTask (0, [&] { ran.add ("never reached"); });

    list->runNextTask();
    // The third task starts the rescan from inside itself and throws only after that returns. Had
    // the list moved on once more, "never reached" would stand here too.
    EXPECT_EQ (ran, juce::StringArray ("late failure", "rescan"));
    EXPECT_EQ (list->getFailures(), juce::StringArray ("the package is damaged", "an unknown start-up task", "after continuing"));
    // The callback hears only of failures that kept a task from continuing. "after continuing" is
    // missing here, though the list of failures has it.
    EXPECT_EQ (told, juce::StringArray ("the package is damaged", "an unknown start-up task"));
    EXPECT_EQ (list->getNumTasks(), 1); // the rescan did not continue: the list waits
}

TEST (StartupTaskList, TasksLeftWhenTheListGoesAreNeverRun)
{
    bool ran = false;
    std::weak_ptr<StartupTaskList> weak;
    {
        auto list = std::make_shared<StartupTaskList>();
        weak = list;
        list->addTask (0, [&] { ran = true; });
    }
    // The test held the only strong pointer, so this also shows that the list and its waiting
    // tasks do not keep each other alive.
    EXPECT_TRUE (weak.expired());
    EXPECT_FALSE (ran);
}

TEST_F (StartupTaskListFactoryTests, FirstWindowRunsEveryStepAfterThePreviousOneFinished)
{
    recovery.getFile().createDirectory();
    recovery.getFile().getChildFile ("song.qlp").replaceWithText ("x");

    auto first = StartupTaskListFactory::create (nullptr, nullptr, services);
    addWindowTasks (*first);
    first->runNextTask();
    // Before the first answer only the device message is shown, which makes 1. Closing it opens
    // the settings panel and starts the installer, 3. The installer's end brings the recovery
    // question, 4. OK there opens the project and lets the rescan and the telemetry popup follow,
    // 6.
    const juce::StringArray expected { StartupTaskListFactory::missingAudioDeviceText, "settings panel", "package installer",
                                       StartupTaskListFactory::recoveryQuestion, "scripts rescan", "telemetry popup" };
    // Each answer lets the sequence on to the next dialog, and no further.
    for (int shownBeforeAnswer : { 1, 3, 4, 6 })
    {
        SCOPED_TRACE (shownBeforeAnswer);
        EXPECT_EQ (shown.size(), shownBeforeAnswer);
        answer (1);
    }
    EXPECT_EQ (shown, expected);
    EXPECT_EQ (opened, juce::StringArray ("song.qlp"));
    EXPECT_EQ (dealtWith, juce::StringArray ("song.qlp"));
    EXPECT_TRUE (first->isEmpty());
    EXPECT_TRUE (first->getFailures().isEmpty());

    // A second main window gets only its own steps, though every condition still holds.
    shown.clear();
    auto second = StartupTaskListFactory::create (nullptr, nullptr, services);
    addWindowTasks (*second);
    second->runNextTask();
    // Ends the package installer, the only step here that waits. The rescan then runs and
    // continues at once.
    answer (1);
    EXPECT_EQ (shown, juce::StringArray ("package installer", "scripts rescan"));
}

TEST_F (StartupTaskListFactoryTests, EachStepOffersItselfOnlyWhenItsConditionHolds)
{
    struct Case
    {
        const char* name;
        bool audio, crash, answered;
        int tasks;
    };
    // Steps are counted as they are added and none is run. A crash adds its step even with no
    // recovery folder on disk, because the search for projects happens only when the step runs.
    const Case cases[] = {
        { "nothing to do", true, false, true, 0 },
        { "no device", false, false, true, 1 },
        { "a crash", true, true, true, 1 },
        { "no consent answer", true, false, false, 1 },
        { "all three", false, true, false, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The flags have to be set before applicationTasks(), which decides at that moment which
        // steps to add.
        hasAudioDevice = c.audio;
        crashDetected = c.crash;
        telemetryAnswered = c.answered;
        EXPECT_EQ (applicationTasks()->getNumTasks(), c.tasks);
    }
}

TEST_F (StartupTaskListFactoryTests, DialogAnswersAndMissingPiecesNeverStopTheSequence)
{
    // Each case arranges a new StartupScript, gives the listed answers in order and compares
    // everything recorded. The telemetry popup is left unanswered wherever it is the last text
    // shown.
    struct Case
    {
        const char* name;
        std::function<void (StartupScript&)> arrange;
        std::vector<int> answers;
        juce::StringArray expectShown;
        int failures;
        juce::StringArray expectOpened = {}, expectDealtWith = {};
    };
    const auto withRecoveredFile = [] (StartupScript& f)
    {
        f.recovery.getFile().createDirectory();
        f.recovery.getFile().getChildFile ("crashed.qlp").replaceWithText ("x");
    };
    // Most cases set hasAudioDevice so that the device message does not come first; the crash flag
    // is already on by default. Missing pieces differ in how they count: a closed main window is
    // one failure and absent dialog functions are one for each of the two steps that need them,
    // whereas an absent telemetry popup leaves its step out without a failure.
    const Case cases[] = {
        { "a crash without recovered projects asks nothing", [] (auto& f) { f.hasAudioDevice = true; }, {}, { "scripts rescan", "telemetry popup" }, 0 },
        { "Cancel opens nothing and keeps the backups for the next start", [&] (auto& f) { f.hasAudioDevice = true; withRecoveredFile (f); }, { 0 },
          { StartupTaskListFactory::recoveryQuestion, "scripts rescan", "telemetry popup" }, 0, {}, {} },
        { "OK opens the newest backup and says where the others are",
          [&] (auto& f)
          {
              f.hasAudioDevice = true;
              withRecoveredFile (f);
              const auto newer = f.recovery.getFile().getChildFile ("newer.qlp");
              newer.replaceWithText ("x");
              // The newest backup is found by modification time. Both files are written within
              // moments of each other, so an hour's lead makes the choice certain. The first
              // answer accepts the recovery, the second closes the message about the remaining
              // file.
              newer.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::hours (1));
          },
          { 1, 1 },
          { StartupTaskListFactory::recoveryQuestion,
            "The newest recovered project is open. One more is in the folder <folder>; open it with File > Open.",
            "scripts rescan", "telemetry popup" },
          0, { "newer.qlp" }, { "newer.qlp" } },
        { "with two others left it counts them",
          [&] (auto& f)
          {
              f.hasAudioDevice = true;
              withRecoveredFile (f);
              // The third file changes the wording from "One more is" to "2 more are". Which of
              // the two older files is newer has no effect on the result.
              f.recovery.getFile().getChildFile ("other.qlp").replaceWithText ("x");
              const auto newer = f.recovery.getFile().getChildFile ("newer.qlp");
              newer.replaceWithText ("x");
              newer.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::hours (1));
          },
          { 1, 1 },
          { StartupTaskListFactory::recoveryQuestion,
            "The newest recovered project is open. 2 more are in the folder <folder>; open them with File > Open.",
            "scripts rescan", "telemetry popup" },
          0, { "newer.qlp" }, { "newer.qlp" } },
        { "a backup a running studio keeps is not offered",
          [&] (auto& f)
          {
              f.hasAudioDevice = true;
              withRecoveredFile (f);
              const auto running = f.recovery.getFile().getChildFile ("running.qlp");
              running.replaceWithText ("x");
              running.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::hours (1));
              // The running session's backup is made the newest one, so it would be opened if it
              // were not filtered out. It does not count as a remaining file either: no second
              // message appears and one answer is enough. The file is captured by value because
              // the service is called after this function has returned.
              f.services.isBackupOfEndedSession = [running] (const juce::File& backup) { return backup != running; };
          },
          { 1 },
          { StartupTaskListFactory::recoveryQuestion, "scripts rescan", "telemetry popup" },
          0, { "crashed.qlp" }, { "crashed.qlp" } },
        { "a backup cut short by the crash is not the one opened",
          [&] (auto& f)
          {
              f.hasAudioDevice = true;
              withRecoveredFile (f);
              const auto crashed = f.recovery.getFile().getChildFile ("crashed.qlp");
              // Makes sure the interrupted save really left a file behind. That file must be
              // neither opened nor counted among the others, so crashed.qlp opens and no further
              // message follows.
              ASSERT_TRUE (ql::testing::leaveInterruptedSave (crashed, "the whole of a newer copy").existsAsFile());
          },
          { 1 },
          { StartupTaskListFactory::recoveryQuestion, "scripts rescan", "telemetry popup" },
          0, { "crashed.qlp" }, { "crashed.qlp" } },
        { "a backup cut short in its first write is nothing to recover",
          [] (auto& f)
          {
              f.hasAudioDevice = true;
              f.recovery.getFile().createDirectory();
              // Only the leftover of the interrupted save exists here and no finished backup, so
              // the recovery question must not appear at all.
              ASSERT_TRUE (ql::testing::leaveInterruptedSave (f.recovery.getFile().getChildFile ("first.qlp"), "the first copy").existsAsFile());
          },
          {}, { "scripts rescan", "telemetry popup" }, 0 },
        { "an open settings panel stays open", [] (auto& f) { f.crashDetected = false; f.settingsPanelOpen = true; }, { 1 },
          { StartupTaskListFactory::missingAudioDeviceText, "scripts rescan", "telemetry popup" }, 0 },
        { "a closed main window skips the consent", [] (auto& f) { f.crashDetected = false; f.hasAudioDevice = true; f.mainComponentAlive = false; }, {},
          { "scripts rescan" }, 1 },
        { "telemetry not in this build", [] (auto& f) { f.crashDetected = false; f.hasAudioDevice = true; f.services.showTelemetryPopup = nullptr; }, {},
          { "scripts rescan" }, 0 },
        { "no dialogs given", [&] (auto& f) { withRecoveredFile (f); f.services.showMessageBox = nullptr; f.services.showOkCancelBox = nullptr; }, {},
          { "scripts rescan", "telemetry popup" }, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new object for each case instead of the fixture's own members, so that recovery
        // folder, flags and records do not carry over.
        StartupScript f;
        c.arrange (f);
        auto list = f.applicationTasks();
        // Stands in for the window's steps. Its place in `shown` proves that the sequence got past
        // the recovery step, whatever became of that step.
        list->addTask (5, [&] { f.shown.add ("scripts rescan"); list->runNextTask(); });
        list->runNextTask();
        for (auto a : c.answers)
            f.answer (a);
        // The case is const and the folder's path is known only now, so the placeholder is filled
        // in on a copy.
        auto expectShown = c.expectShown;
        for (auto& text : expectShown)
            text = text.replace ("<folder>", f.recovery.getFile().getFullPathName());
        EXPECT_EQ (f.shown, expectShown);
        EXPECT_EQ (f.opened, c.expectOpened);
        EXPECT_EQ (f.dealtWith, c.expectDealtWith);
        EXPECT_EQ (list->getFailures().size(), c.failures);
    }
}

namespace startup_tests
{
using StudioStartup = ql::testing::ApplicationModelFixture;
} // namespace startup_tests

TEST_F (StudioStartup, AWindowWithoutAudioDeviceIsToldSoAndStartsUp)
{
    // The model opened no device; no consent is stored yet, and answering it is not built.
    auto list = std::make_shared<StartupTaskList>();
    StartupTaskListFactory::addApplicationTasks (list, model.get(), nullptr, StartupTaskListFactory::servicesOf (*model));
    // The missing device and the open consent make two; nothing has crashed, so there is no
    // recovery step.
    EXPECT_EQ (list->getNumTasks(), 2);
    bool rescanned = false;
    list->addTask (5, [&] { rescanned = true; list->runNextTask(); });
    list->runNextTask();
    EXPECT_EQ (dialogs->warnings, juce::StringArray (": " + StartupTaskListFactory::missingAudioDeviceText));
    // The rescan follows in a message of its own, once the box has gone.
    EXPECT_FALSE (rescanned);
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return rescanned; }));
    // The consent step, which comes after the rescan, has ended too although no popup was
    // answered; otherwise the list would still be waiting.
    EXPECT_TRUE (list->isEmpty());

    ApplicationSettings::getInstance().setTelemetryConsent (false); // "declined" is an answer
    auto later = std::make_shared<StartupTaskList>();
    StartupTaskListFactory::addApplicationTasks (later, model.get(), nullptr, StartupTaskListFactory::servicesOf (*model));
    // Only the audio device message is left once an answer to the consent is stored.
    EXPECT_EQ (later->getNumTasks(), 1);
}
