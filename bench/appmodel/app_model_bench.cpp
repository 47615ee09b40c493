// The application model's file operations on a 16-track project of 2,000 notes per track,
// each beside the project format's own load or save of the same file, and a live-render restart
// while a stand-in sound card pulls the model's player in real time.
//
// The model's operations run synchronously on the message thread, so the operation itself is
// one block (the time reported); "laterBlockMs" is the longest single message handled in the
// 100 to 300 ms after it (render set-up, input assembly, status texts).
#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationPaths.h"
#include "appmodel/ApplicationSettings.h"
#include "appmodel/ApplicationUIModel.h"
#include "bench/support/note_lines_project.h"
#include "formats/QLPProjectFormat.h"
#include "model/Project.h"
#include "render/output/SharedAudioObjects.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace
{
constexpr int numTracks = 16;
constexpr int notesPerTrack = 2000;

struct SilentDialogs : ApplicationDialogs
{
    void showWarning (const juce::String& title, const juce::String& text, std::function<void()>) override
    {
        std::fprintf (stderr, "%s: %s\n", title.toRawUTF8(), text.toRawUTF8());
    }
};

std::unique_ptr<Project> makeProject()
{
    return bench_support::makeNoteLinesProject (numTracks, notesPerTrack, 7);
}

double millisecondsOf (const std::function<void()>& f)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    f();
    return juce::Time::getMillisecondCounterHiRes() - start;
}

} // namespace

// The framework's own dispatch of one pending message on this platform (not in its headers);
// timing each call gives the length of every single block of the message thread.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
// The longest single message handled over a while.
double longestLaterBlock (int forMs)
{
    double longest = 0.0;
    const auto end = juce::Time::getMillisecondCounterHiRes() + forMs;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        if (juce::dispatchNextMessageOnSystemQueue (true))
            longest = std::max (longest, juce::Time::getMillisecondCounterHiRes() - start);
        else
            juce::Thread::sleep (1);
    }
    return longest;
}

struct Session
{
    juce::TemporaryFile folder;
    ApplicationPaths::ScopedApplicationFolder scope { folder.getFile() };
    juce::File file = folder.getFile().getChildFile ("large.qlp");
    std::unique_ptr<ApplicationModel> model;

    Session()
    {
        folder.getFile().createDirectory();
        auto project = makeProject();
        project->filePath = file.getFullPathName();
        QLPProjectFormat format;
        ProjectFormat::saveProject (format, *project);
        model = std::make_unique<ApplicationModel> (false);
        model->setDialogs (std::make_unique<SilentDialogs>());
        model->getUIModel().createViewModels();
        model->newProject();
    }
    ~Session()
    {
        model.reset();
        ApplicationSettings::deleteInstance();
        SharedAudioObjects::deleteInstance();
        folder.getFile().deleteRecursively();
    }
};

void FormatLoad (benchmark::State& state)
{
    Session session;
    for (auto _ : state)
    {
        QLPProjectFormat format;
        auto project = ProjectFormat::loadProject (format, session.file);
        benchmark::DoNotOptimize (project.get());
        state.PauseTiming();
        project.reset();
        state.ResumeTiming();
    }
}

void FormatSave (benchmark::State& state)
{
    Session session;
    QLPProjectFormat reader;
    auto project = ProjectFormat::loadProject (reader, session.file);
    for (auto _ : state)
    {
        QLPProjectFormat format;
        benchmark::DoNotOptimize (ProjectFormat::saveProject (format, *project));
    }
}

// Times the operation as one block per iteration (prepare runs untimed first) and reports the
// longest single message handled in the laterMs after it.
void timeModelOperation (benchmark::State& state, const std::function<void()>& prepare, const std::function<void()>& operation, int laterMs)
{
    double later = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        prepare();
        state.ResumeTiming();
        state.SetIterationTime (millisecondsOf (operation) / 1000.0);
        state.PauseTiming();
        later = std::max (later, longestLaterBlock (laterMs));
        state.ResumeTiming();
    }
    state.counters["laterBlockMs"] = later;
}

// Open from a fresh session (the new project open), and Open over the large project itself,
// whose background rendering competes with the load for the processor.
void ModelOpen (benchmark::State& state)
{
    Session session;
    const auto fresh = [&] {
        session.model->newProject();
        longestLaterBlock (100);
    };
    timeModelOperation (state, fresh, [&] { session.model->openProject (session.file.getFullPathName()); }, 300);
}

void ModelOpenOverRendering (benchmark::State& state)
{
    Session session;
    timeModelOperation (state, [] {}, [&] { session.model->openProject (session.file.getFullPathName()); }, 300);
}

// The part of Open after the format's load: the old project and its render system go, the
// loaded one gets its render manager.
void ModelSetProject (benchmark::State& state)
{
    Session session;
    std::unique_ptr<Project> loaded;
    const auto load = [&] {
        QLPProjectFormat format;
        loaded = ProjectFormat::loadProject (format, session.file);
    };
    timeModelOperation (state, load, [&] { session.model->setProject (std::move (loaded), false); }, 300);
}

void ModelNew (benchmark::State& state)
{
    Session session;
    const auto openLarge = [&] {
        session.model->openProject (session.file.getFullPathName());
        longestLaterBlock (100);
    };
    timeModelOperation (state, openLarge, [&] { session.model->newProject(); }, 300);
}

void ModelSave (benchmark::State& state)
{
    Session session;
    session.model->openProject (session.file.getFullPathName());
    // The render system's own work on the message thread while nothing happens, for comparison.
    state.counters["idleBlockMs"] = longestLaterBlock (1000);
    timeModelOperation (state, [] {}, [&] { session.model->saveProject(); }, 100);
}

// A sound card's callbacks of 512 samples at 44.1 kHz (11.6 ms each) while the render system
// is rebuilt under a playing transport: the longest callback and the callbacks over budget.
void RestartWhilePlaying (benchmark::State& state)
{
    Session session;
    session.model->openProject (session.file.getFullPathName());
    constexpr int blockSize = 512;
    constexpr double budgetMs = 1000.0 * blockSize / 44100.0;
    std::atomic<bool> running { true };
    std::atomic<double> longest { 0.0 };
    std::atomic<int> overruns { 0 }, callbacks { 0 };
    auto& player = session.model->getAudioSourcePlayer();
    player.prepareToPlay (44100.0, blockSize); // as a device does before its first callback
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        float* outputs[] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
        auto next = juce::Time::getMillisecondCounterHiRes();
        while (running.load())
        {
            const auto ms = millisecondsOf ([&] { player.audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, blockSize, {}); });
            longest.store (std::max (longest.load(), ms));
            overruns += ms > budgetMs ? 1 : 0;
            ++callbacks;
            next += budgetMs;
            juce::Thread::sleep (juce::jmax (0, (int) (next - juce::Time::getMillisecondCounterHiRes())));
        }
    });

    for (auto _ : state)
    {
        session.model->getPlaybackModel().play (false, true);
        longestLaterBlock (200);
        const auto ms = millisecondsOf ([&] { session.model->restartLiveRenderingSystem(); });
        state.SetIterationTime (ms / 1000.0);
        session.model->getPlaybackModel().play (false, true);
        longestLaterBlock (200);
    }
    running.store (false);
    audio.join();
    state.counters["longestCallbackMs"] = longest.load();
    state.counters["budgetMs"] = budgetMs;
    state.counters["overruns"] = overruns.load();
    state.counters["callbacks"] = callbacks.load();
}
} // namespace

BENCHMARK (FormatLoad)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (ModelOpen)->Unit (benchmark::kMillisecond)->Iterations (5)->UseManualTime();
BENCHMARK (ModelOpenOverRendering)->Unit (benchmark::kMillisecond)->Iterations (5)->UseManualTime();
BENCHMARK (ModelSetProject)->Unit (benchmark::kMillisecond)->Iterations (5)->UseManualTime();
BENCHMARK (ModelNew)->Unit (benchmark::kMillisecond)->Iterations (5)->UseManualTime();
BENCHMARK (FormatSave)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (ModelSave)->Unit (benchmark::kMillisecond)->Iterations (5)->UseManualTime();
BENCHMARK (RestartWhilePlaying)->Unit (benchmark::kMillisecond)->Iterations (5)->UseManualTime();
