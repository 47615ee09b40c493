// The runner that drives the end-to-end starts of the studio, in a studio window with the
// window's own dialogs: its waits end on what the studio says it has done, never on a moment that
// merely looks done.
#include "app/StudioDialogs.h"
#include "app/TestScriptRunner.h"
#include "app/tests/StudioWindowFixture.h"
#include "scripting/engines/SuspendableScriptEngine.h"

namespace
{
using namespace window_test;

juce::String reportOf (const juce::File& report) { return report.existsAsFile() ? report.loadFileAsString() : juce::String(); }
} // namespace

// The start-up asks for each box once the one before it has been answered, and the box it asks
// for is posted before it shows: between two boxes none is up. Waiting for the opened project
// ends only once the last start-up box has been answered, whenever the runner looks. What the
// runner changes for the scripts' runs comes back when it goes.
TEST_F (StudioWindow, TheRunnersWaitForTheProjectEndsOnceTheLastStartUpBoxIsAnswered)
{
    auto studioDialogs = std::make_unique<StudioDialogs> (window.getComponent());
    auto& turns = studioDialogs->getBoxTurns();
    model->setDialogs (std::move (studioDialogs));
    track().mainGroup.addNote (makeNote (0, quarter, 60), -1, false);
    turns.startTakingTurns();
    const auto delayBefore = SuspendableScriptEngine::setBusyQuestionDelay (1234);
    auto clockBefore = SuspendableScriptEngine::setRunClock ([] { return juce::uint32 { 77 }; });

    juce::TemporaryFile script;
    const auto report = script.getFile().withFileExtension ("report");
    juce::StringArray answered;
    {
        model->getDialogs().showWarning ("Import...", "What the import left out.", [&] { answered.add ("first"); });
        TestScriptRunner runner ({ "await-project OK", "report-project" }, report, *window, *model);
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return answered.contains ("first"); }));

        // No box is up, and the next one is still to come.
        ASSERT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
        runner.takeStep();
        EXPECT_FALSE (reportOf (report).contains ("done: await-project")) << reportOf (report);

        model->getDialogs().showWarning ({}, "No audio device is available.", [&] { answered.add ("last"); });
        turns.finishTurns();
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return reportOf (report).contains ("done: report-project"); })) << reportOf (report);
        EXPECT_EQ (answered, juce::StringArray ({ "first", "last" }));
        EXPECT_TRUE (turns.haveTurnsEnded());
    }
    report.deleteFile();
    EXPECT_EQ (SuspendableScriptEngine::setRunClock (std::move (clockBefore))(), 77u);
    EXPECT_EQ (SuspendableScriptEngine::setBusyQuestionDelay (delayBefore), 1234);
}
