#include "appmodel/AutoPitchTuningLaunch.h"
#include "editing/tests/AutoPitchTestScene.h"
#include "tools/testing/MessageLoop.h"

#include <gtest/gtest.h>

#include <limits>

namespace editing_test
{

namespace
{
struct RecordingDialogs : ApplicationDialogs
{
    // The callback is dropped uncalled, so work that waits for the warning to be closed does not
    // go on here.
    void showWarning (const juce::String& title, const juce::String& text, std::function<void()>) override { warnings.add (title + ": " + text); }
    juce::StringArray warnings;
};

// Stands in for the shell's options dialog: remembers the question; the test answers it.
struct AnsweringDialog : AutoPitchTuningDialog
{
    void askOptions (const juce::Array<AutoPitchStyleField>& fields, std::function<void (AutoPitchOptions)> onChosen) override
    {
        styles = fields;
        // The stored callback keeps whatever it captured alive, the generator's handle included,
        // until the test clears it.
        answer = std::move (onChosen);
    }
    void showProgress (PartitioningSelectionProcessor::ProcessingThread& thread, const juce::String& title) override
    {
        // Just the address is kept, without ownership: shown may be used only as long as the
        // thread's owner keeps the thread.
        shown = &thread;
        progressTitle = title;
    }

    juce::Array<AutoPitchStyleField> styles;
    std::function<void (AutoPitchOptions)> answer;
    PartitioningSelectionProcessor::ProcessingThread* shown = nullptr;
    juce::String progressTitle;
};

struct LaunchScene : AutoPitchScene
{
    LaunchScene()
    {
        addNote (1, 1);
        addNote (2, 1);
        select ({ 0, 1 });
        // The rerun test finds this 1.5 as 1.0 in the network request, so the stored number is not
        // passed on unchanged.
        settings.setProperty ("autoPitchTuningImprovisation", 1.5, nullptr);
        settings.setProperty ("autoPitchTuningEnableCorrection", true, nullptr);
        // The key is the style's name with its space turned into an underscore. "Bright" has no
        // key here, and its style value comes out as 0.
        settings.setProperty ("autoPitchTuningStyle_Soft_Rock", 0.25, nullptr);
    }

    // The default capabilities make a network that a rerun accepts; with an empty list the rerun
    // is refused with a warning.
    std::shared_ptr<APGInstancePool::RAII> handle (std::vector<int32_t> capabilities = { 0, 2 })
    {
        return std::make_shared<APGInstancePool::RAII> (
            AutoPitchGenerator::create (makeFakePitchModel (log, { "Soft Rock", "Bright" }, 1.0f, std::move (capabilities)), {}, {}));
    }

    void launch (const std::shared_ptr<APGInstancePool::RAII>& h, bool rerun)
    {
        AutoPitchTuningLaunch::launch (h, selection, rerun, settings, dialogs, dialog);
    }

    // Waits for the run's thread to finish and then for a message posted after that. Queued
    // messages are handled in order, so results the thread had queued before it finished have been
    // handled by the time delivered turns true. A generator without a current thread counts as
    // unfinished, so a run that starts no thread must not be awaited.
    bool awaitRun (AutoPitchGenerator& generator)
    {
        bool delivered = false;
        const auto finished = ql::testing::runMessageLoopUntil ([&] {
            return generator.getCurrentThread() != nullptr && generator.getCurrentThread()->hasFinished();
        });
        juce::MessageManager::callAsync ([&delivered] { delivered = true; });
        return finished && ql::testing::runMessageLoopUntil ([&delivered] { return delivered; });
    }

    // Turns false again when undo takes the points away, so it serves to check both the writing
    // and the undoing of a run.
    bool curveWritten() { return ! group().getParameter ({ ParameterType::pitchDelta, {} })->getAllPoints (false).empty(); }

    juce::ValueTree settings { "Editor" };
    RecordingDialogs dialogs;
    AnsweringDialog dialog;
};
} // namespace

TEST (AutoPitchTuningLaunch, RerunsUseTheStoredOptionsWithANewSeedEachTime)
{
    LaunchScene scene;
    auto h = scene.handle();
    scene.launch (h, true);
    ASSERT_TRUE (scene.awaitRun (*h->generator));
    scene.launch (h, true); // replaces the finished thread
    ASSERT_TRUE (scene.awaitRun (*h->generator));

    ASSERT_EQ (scene.log->requests.size(), 2u);
    EXPECT_NE (scene.log->requests[0].seed, scene.log->requests[1].seed);
    EXPECT_FLOAT_EQ (scene.log->requests[0].expressiveness, 1.0f);
    EXPECT_EQ (scene.log->requests[0].correction_strength, 1.0f);
    using Styles = std::vector<std::pair<std::string, float>>;
    // The log lists the styles of one request after those of the other: two runs with two styles
    // each give four pairs.
    EXPECT_EQ (scene.log->styles, (Styles { { "Soft Rock", 0.25f }, { "Bright", 0.0f }, { "Soft Rock", 0.25f }, { "Bright", 0.0f } }));
    EXPECT_EQ (scene.dialog.progressTitle, "Generating pitch...");
    EXPECT_TRUE (scene.curveWritten());

    // Two launches need two successful undos: runs merged into one step would make the second undo
    // fail, and a run split over more steps could leave points for the check below.
    ASSERT_TRUE (scene.document.undoManager.undo());
    ASSERT_TRUE (scene.document.undoManager.undo());
    EXPECT_FALSE (scene.curveWritten()) << "each run is one undo step";
}

TEST (AutoPitchTuningLaunch, ADamagedStoredValueFallsBackToItsDefault)
{
    // NaN compares false with any limit, so clamping alone can let it through, and the text "inf"
    // becomes a number only on conversion.
    const juce::var damaged[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), "inf",
                                  juce::var (juce::Array<juce::var> { 1, 2 }) };
    for (size_t i = 0; i < std::size (damaged); ++i)
    {
        SCOPED_TRACE (i);
        const auto& value = damaged[i];
        juce::ValueTree settings ("Editor");
        settings.setProperty ("autoPitchTuningImprovisation", value, nullptr);
        settings.setProperty ("autoPitchTuningStyle_Soft_Rock", value, nullptr);
        const auto options = AutoPitchTuningLaunch::readStoredOptions (settings, { { "Soft Rock", 0.0, 1.0 } }, 7);
        EXPECT_EQ (options.expressiveness, 1.0);
        EXPECT_EQ ((double) options.styleValues["Soft Rock"], 0.0);
        // The seed is the caller's argument, not a stored setting, so damaged settings leave it at
        // 7.
        EXPECT_EQ (options.randomSeed, 7);
    }
}

TEST (AutoPitchTuningLaunch, AFirstGenerationNetworkCannotRerunAndRunsWithoutDialog)
{
    LaunchScene scene;
    auto h = scene.handle ({});
    scene.launch (h, true);
    EXPECT_EQ (scene.dialogs.warnings,
               juce::StringArray ("Auto Pitch Tuning: This feature requires a voice with second-generation Auto Pitch Tuning feature."));
    EXPECT_TRUE (scene.log->requests.empty());

    // The handle just refused for a rerun is accepted for a first run. The work is done inside the
    // call, without a thread, so there is no awaitRun here.
    scene.launch (h, false);
    EXPECT_EQ (scene.dialog.answer, nullptr);
    EXPECT_EQ (h->generator->getCurrentThread(), nullptr) << "no progress window";
    EXPECT_TRUE (scene.curveWritten()) << "written before the launch returns";
    ASSERT_EQ (scene.log->requests.size(), 1u);
    EXPECT_FLOAT_EQ (scene.log->requests[0].expressiveness, 0.5f) << "the default options";
    ASSERT_TRUE (scene.document.undoManager.undo());
    EXPECT_FALSE (scene.curveWritten());
}

TEST (AutoPitchTuningLaunch, TheDialogsAnswerLaunchesTheRunAndTheGeneratorReturnsToItsPoolAfterIt)
{
    LaunchScene scene;
    auto log = scene.log;
    FakeVoice voice (log);
    APGInstancePool pool ({});
    {
        // The block limits the test's own hold on the handle. After it, the copy inside the
        // dialog's callback is what keeps the generator out of the pool.
        auto h = APGInstancePool::makeRAII (&pool, voice);
        ASSERT_NE (h, nullptr);
        h->generator = AutoPitchGenerator::create (makeFakePitchModel (log, { "Soft Rock" }), {}, {});
        scene.launch (h, false);
    }
    ASSERT_NE (scene.dialog.answer, nullptr);
    ASSERT_EQ (scene.dialog.styles.size(), 1);
    EXPECT_EQ (pool.countIdle ("Ayla/1.2"), 0) << "the dialog's answer still holds the generator";

    AutoPitchOptions chosen;
    chosen.randomSeed = 42;
    scene.dialog.answer (chosen);
    // Gives up the callback's copy of the handle; while that copy exists the pool cannot count the
    // generator as idle, and the wait below would fail.
    scene.dialog.answer = nullptr;
    ASSERT_NE (scene.dialog.shown, nullptr);
    auto& thread = *scene.dialog.shown;
    // The test no longer has a handle to pass to awaitRun, so it watches the thread and the pool.
    // The generator comes back once the run has let go of it too.
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return thread.hasFinished() && pool.countIdle ("Ayla/1.2") == 1; }));
    EXPECT_EQ (scene.log->requests.back().seed, 42);
    EXPECT_TRUE (scene.curveWritten());
}
} // namespace editing_test
