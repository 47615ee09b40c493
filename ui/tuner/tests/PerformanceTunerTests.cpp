/*
 * Checks the tuner at three levels: benchmark storages and workers used directly, the search steps
 * called on a benchmark thread that is not started, and the whole view driven by mouse clicks in a
 * real window. Timings differ between machines, so the tests check log lines, core masks and the
 * range of the result, not which configuration wins. The window tests must run the message loop,
 * because the view's log and Apply button change only through posted calls.
 */
#include "appmodel/ApplicationSettings.h"
#include "appmodel/tests/ApplicationModelTestSupport.h"
#include "engine/inference/jit/backend_asmjit.h"
#include "ui/tuner/BenchmarkThread.h"
#include "ui/tuner/BenchmarkWorkers.h"
#include "tools/synthvoice/ai_singing_models.h"
#include "tools/testing/MessageLoop.h"
#include "tools/testing/WaitBounds.h"
#include "tools/testing/XErrors.h"
#include "ui/arrangement/tests/PeerMouse.h"

#include <gtest/gtest.h>

namespace
{
// The synthetic singing voice's vocoder as the payload model file.
struct Payload
{
    // Deleted together with this struct, so a Payload must outlive every storage or view that
    // reads the file.
    juce::TemporaryFile file { ".hnni" };

    Payload()
    {
        const auto bytes = modelimage::image (synthvoice::singing_models::autoregressive_vocoder ({}, {}));
        file.getFile().replaceWithData (bytes.data(), bytes.size());
    }
};

// Small sizes: every step of the search runs, each in a moment.
PerformanceTuningComponent::Plan smallPlan (const juce::File& payload)
{
    // Every field is replaced, so neither the core count nor the workload depends on the machine
    // running the test.
    PerformanceTuningComponent::Plan plan;
    plan.payloadModelFile = payload;
    plan.numCpus = 2;
    plan.numPhysicalCpus = 2;
    plan.processorVectorCount = 2;
    plan.fallbackVectorCount = 2;
    plan.syntheticCalls = 2;
    plan.vocoderCalls = 1;
    return plan;
}

hnni::backend_asmjit::options anyOptions()
{
    return hnni::backend_asmjit::options (true);
}

// The tuner in a window of its own on the desktop, as the studio opens it.
struct TunerWindow
{
    std::unique_ptr<juce::DocumentWindow> window = []
    {
        // Runs before the window exists, since this initialiser comes before the constructor body.
        ql::testing::tolerateXErrors();
        return std::make_unique<juce::DocumentWindow> ("Tuner", juce::Colours::black, juce::DocumentWindow::closeButton);
    }();
    PerformanceTuningComponent* view;

    explicit TunerWindow (PerformanceTuningComponent::Plan plan)
    {
        view = new PerformanceTuningComponent (std::move (plan));
        window->setUsingNativeTitleBar (true);
        // The window takes ownership of the view and resizes to fit it, so view is a plain pointer
        // that dangles once the window is gone.
        window->setContentOwned (view, true);
        window->setVisible (true);
    }

    void click (juce::Button& button)
    {
        // The mouse takes positions relative to the window, so the button's centre on the screen
        // is shifted by the window's own position.
        arrangement_test::PeerMouse (*window).click (button.getScreenBounds().getCentre() - window->getScreenPosition());
    }
};
} // namespace

// The storages get different vector counts, 200 and 1000, to show that the count changes the work
// per call but not the matrices.
TEST (BenchmarkWorkers, SyntheticStoragesOnTwoBackendsHoldTheSameMatricesAndCountTheirWork)
{
    hnni::backend_asmjit first (anyOptions()), second (anyOptions());
    SyntheticBenchmarkParameterStorage a (first, 200), b (second, 1000);
    // The same pattern and values: the same product of the same vector, on either backend.
    const auto productOf = [] (const hnni::matrix& m, hnni::backend& backend)
    {
        auto x = backend.new_vector (960, true, false), y = backend.new_vector (960, true, false);
        // Repeats the values -3 to 3, so the input is neither constant nor zero.
        for (int i = 0; i < 960; ++i)
            x->set (i, (float) (i % 7) - 3.0f);
        m.mul (*y, *x);
        return y->to_floats();
    };
    const auto product = productOf (*a.floatMatrix, first);
    EXPECT_EQ (product, productOf (*b.floatMatrix, second));
    EXPECT_EQ (productOf (*a.quantizedMatrix, first), productOf (*b.quantizedMatrix, second));
    // Two all-zero products would also be equal, so this shows that the comparison above means
    // something.
    EXPECT_NE (product, std::vector<float> (960, 0.0f));
    EXPECT_EQ (a.quantizedMatrix->rows(), 960);

    // Work grows in proportion to the vector count: five times 0.0294912 is the 0.147456 expected
    // for 1000 vectors.
    EXPECT_FLOAT_EQ ((float) a.createWorker()->getWorkPerCall(), 0.0294912f);
    EXPECT_FLOAT_EQ ((float) b.createWorker()->getWorkPerCall(), 0.147456f);
    auto worker = a.createWorker();
    EXPECT_GT (worker->benchmark (true), 0.0);
    EXPECT_EQ (worker->getPerformanceUnit(), "GFLOPs");
}

// benchmarkConfigurations depends on both outcomes: it asks isValid to choose between the vocoder
// and the synthetic workload.
TEST (BenchmarkWorkers, AVocoderWorkerLoadsThePayloadOrStandsAsideWithoutIt)
{
    hnni::backend_asmjit backend (anyOptions());
    {
        VocoderBenchmarkParameterStorage missing (backend, juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("no-such-payload.hnni"));
        const auto worker = missing.createWorker();
        EXPECT_FALSE (worker->isValid());
        // An invalid worker still reports a non-zero time, and its work is zero, so dividing work
        // by that time yields 0.
        EXPECT_EQ (worker->benchmark (false), 1.0);
        EXPECT_EQ (worker->getWorkPerCall(), 0.0);
    }

    const Payload payload;
    VocoderBenchmarkParameterStorage storage (backend, payload.file.getFile());
    auto worker = storage.createWorker();
    // An assertion, because the inputs read below need a loaded model.
    ASSERT_TRUE (worker->isValid());
    const auto& inputs = dynamic_cast<VocoderBenchmarkWorker&> (*worker).getInputs();
    ASSERT_EQ (inputs.frames.size(), 32u);
    EXPECT_FLOAT_EQ (inputs.frames[5]->get (1), 261.63f);
    EXPECT_LT (inputs.frames[5]->get (0), 1.0f);
    EXPECT_GT (worker->benchmark (true), 0.0);
    EXPECT_GT (worker->getWorkPerCall(), 0.0);
    EXPECT_EQ (worker->getPerformanceUnit(), "ksteps");
}

TEST (TuningSearch, ThreadCountsJoinThePhysicalCoreCount)
{
    struct Case
    {
        int cores;
        juce::Array<int> counts;
    };
    // Covers a count that goes in front, the two that are already listed and one that goes at the
    // end. The core count is printed on failure to tell the cases apart.
    for (const auto& c : { Case { 1, { 1, 2, 4 } }, Case { 2, { 2, 4 } }, Case { 4, { 2, 4 } }, Case { 8, { 2, 4, 8 } } })
        EXPECT_EQ (PerformanceTuningComponent::threadCountsFor (c.cores), c.counts) << c.cores;
}

// The order of the two calls matters: the first fills coreGroupMasks, from which the second sets
// the affinity of its workers.
TEST (TuningSearch, GroupsCoresLogsTheStepsAndPicksAConfiguration)
{
    const Payload payload;
    juce::StringArray lines;
    std::mutex linesLock;
    PerformanceTuningComponent::BenchmarkThread thread ([&] (const juce::String& line, int indent)
                                                        {
                                                            const std::lock_guard<std::mutex> lock (linesLock);
                                                            lines.add (juce::String::repeatedString (" ", indent) + line);
                                                        },
                                                        smallPlan (payload.file.getFile()));
    // Called directly on the test's thread, so the step is complete when it returns and its lines
    // can be read without the lock.
    thread.measureProcessorConfiguration();
    EXPECT_EQ (lines[0], "  Testing association for logical core 0...");
    // Only the start of the list is fixed: depending on the machine, two cores give "{0}, {1}" or
    // "{0, 1}".
    EXPECT_TRUE (lines.joinIntoString ("\n").contains ("  Core groups: {0"));
    // Every core is in exactly one mask.
    juce::uint32 all = 0;
    for (const auto mask : thread.coreGroupMasks)
    {
        // A shared bit would mean that a core is in two groups.
        EXPECT_EQ (all & mask, 0u);
        all |= mask;
    }
    // Bits 0 and 1 together make 3, so neither of the two cores was left out.
    EXPECT_EQ (all, 3u);

    lines.clear();
    const auto best = thread.benchmarkConfigurations ({ { false, false, 1, {}, {} }, { false, false, 4, {}, {} } }, { 1, 2 });
    // Which one is faster depends on the machine, so both indices are accepted.
    EXPECT_TRUE (best == 0 || best == 1);
    EXPECT_EQ (lines[0], "  Backends created.");
    EXPECT_EQ (lines[1], "  * 1 thread(s)");
    EXPECT_EQ (lines[2], "    Starting tests with configuration 1...");
    // The unit tells the workloads apart: ksteps means that the payload was loaded, while the
    // synthetic matrices would report GFLOPs.
    EXPECT_TRUE (lines[3].startsWith ("    Measured performance: ") && lines[3].endsWith (" ksteps")) << lines[3];
    EXPECT_TRUE (lines.contains ("  Sub tests completed."));
    EXPECT_TRUE (lines[lines.size() - 1].startsWith ("  Configuration 2 weighted average: "));
}

TEST (PerformanceTuner, FindsSettingsForTheSyntheticVoiceAndEnablesApply)
{
    // The settings start empty, so that what is found below is what the tuner stored.
    const ql::testing::ScratchApplicationFolder folder;
    const Payload payload;
    TunerWindow tuner (smallPlan (payload.file.getFile()));
    auto& view = *tuner.view;
    EXPECT_FALSE (view.getApplyButton().isEnabled());

    // Fetched before the run and read after it; the section refers to the shared settings, so it
    // shows what the benchmark stores later.
    auto settings = ApplicationSettings::getInstance().getHNNISection();
    tuner.click (view.getStartButton());
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return view.getApplyButton().isEnabled(); }, ql::testing::heavyWorkTimeoutMs));

    const auto& log = view.getLogLines();
    EXPECT_EQ (log[0], "> Measuring processor configuration.");
    EXPECT_TRUE (log.contains ("> Benchmarking pipeline parallelism."));
    // These lines are already in place because the call that enables Apply is posted after them.
    EXPECT_EQ (log[log.size() - 2], "Configuration saved.");
    EXPECT_EQ (log[log.size() - 1], "Restart Live Rendering System for changes to take effect.");
    const juce::Array<int> parallelisms { 1, 2, 4, 6, 8, 12 };
    // The default of 0 is not in the list, so a setting that was not stored fails here.
    EXPECT_TRUE (parallelisms.contains ((int) settings.getProperty ("pipelineParallelism", 0)));
    EXPECT_TRUE (settings.hasProperty ("enableF16C") && settings.hasProperty ("enableQuantization"));

    const auto shot = view.createComponentSnapshot (view.getLocalBounds());
    juce::FileOutputStream png (juce::File::getCurrentWorkingDirectory().getChildFile ("performance-tuner.png"));
    // An output stream on an existing file writes at its end, so an older picture is cut off
    // first. A file that cannot be opened does not fail the test.
    if (png.openedOk() && png.truncate().wasOk())
        juce::PNGImageFormat().writeImageToStream (shot, png);

    int restarts = 0;
    view.restartLiveRendering = [&] { ++restarts; };
    arrangement_test::PeerMouse mouse (*tuner.window);
    // Worked out while tuner.window still holds the window; the release below leaves it null.
    const auto applyAt = view.getApplyButton().getScreenBounds().getCentre() - tuner.window->getScreenPosition();
    // Apply deletes the window itself, so the unique pointer must give it up first or it would be
    // deleted twice. The safe pointer turns null on deletion, which the last check uses.
    juce::Component::SafePointer<juce::DocumentWindow> window (tuner.window.release());
    mouse.click (applyAt);
    EXPECT_EQ (restarts, 1);
    EXPECT_EQ (window.getComponent(), nullptr); // Apply closes the tuner window
}

TEST (PerformanceTuner, ClosingOrRestartingStopsARunningBenchmark)
{
    // Sizes that would keep the benchmark busy for hours: the test ends only if closing stops it.
    auto plan = smallPlan ({});
    // These are the sizes measureProcessorConfiguration works with, and it runs first, so the
    // benchmark stays there and needs no payload file.
    plan.processorVectorCount = 200;
    plan.syntheticCalls = 1000000;
    TunerWindow tuner (plan);
    auto& view = *tuner.view;

    tuner.click (view.getStartButton());
    // Waits for two lines so that the benchmark is under way, not merely started, when the second
    // click arrives.
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return view.getLogLines().size() >= 2; }));
    tuner.click (view.getStartButton()); // a restart ends the running benchmark first
    EXPECT_TRUE (view.isBenchmarkRunning());
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return view.getLogLines().size() >= 2; }));

    // Destroys the view along with the window, and the view's destructor has to end the thread
    // before this returns.
    tuner.window.reset();
    ql::testing::dispatchPostedMessages(); // the lines still posted find no view
}
