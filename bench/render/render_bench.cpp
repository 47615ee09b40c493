// A 60 s group of 120 notes rendered on the default tone engine: cold renders through the
// scheduler with 1, 2 and 8 threads beside the same engine stepped in a plain loop over the
// same notes, eight such groups on 1 and 8 threads, and a one-note edit: the time until its
// chunks are flagged and rendered again, with the number of chunks it re-renders.
//
// The scheduler's overhead on one thread is the CPU time of BM_SchedulerColdRender/1 over that of
// BM_PlainEngineLoop. Compare them on one core, alternating, several rounds:
//   taskset -c 3 bench_render_tone --benchmark_filter='PlainEngineLoop|SchedulerColdRender/1/'
//       --benchmark_repetitions=8 --benchmark_enable_random_interleaving=true
// The benchmark's "CPU" column is the message thread's share (it assembles the engines' input).
// Where the machine's load makes CPU time swing, count instructions instead: run each filter
// under valgrind --tool=callgrind with --benchmark_min_time=0.01 (a warm-up and one timed
// render), take off a run with --benchmark_filter=NONE and OutputHash::add's count, and halve.
#include "bench/render/block_storage_counter.h"
#include "bench/render/output_hash.h"
#include "bench/render/process_cpu_counter.h"
#include "bench/render/render_wait.h"
#include "bench/render/sixty_second_score.h"
#include "bench/render/thread_cpu_times.h"
#include "model/NoteGroup.h"
#include "model/Project.h"
#include "model/Track.h"
#include "render/runtimes/DefaultToneSynthesisEngine.h"
#include "render/runtimes/SilenceSkippingEngineWrapper.h"
#include "render/scheduling/ProjectManager.h"
#include "render/scheduling/tests/ModelEventForwarder.h"
#include "tools/testing/MessageLoop.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
using sixty_second_score::format;

std::unique_ptr<Project> makeProject()
{
    auto project = std::make_unique<Project>();
    sixty_second_score::addNotes (project->getTrack (0)->mainGroup);
    return project;
}

// Long enough for the slowest cold render at one thread.
constexpr int renderTimeoutMs = 60000;

bool fullyRendered (LRS::ProjectManager& manager)
{
    const auto flags = manager.getGroupManager (0, 0)->getRenderedChunks();
    return manager.countActiveJobs() == 0 && std::all_of (flags.begin(), flags.end(), [] (bool f) { return f; });
}

void singOnToneEngine()
{
    LRS::SilenceSkippingEngineWrapper engine (std::make_unique<LRS::DefaultToneSynthesisEngine>());
    sixty_second_score::singInPlainLoop (engine, "l a");
}

// The reference: the same engine and wrapper stepped in a plain loop over the same notes.
void BM_PlainEngineLoop (benchmark::State& state)
{
    singOnToneEngine(); // as the renders below, the first touch of the memory is not counted
    ProcessCpuCounter cpu (state);
    for (auto _ : state)
        singOnToneEngine();
}
BENCHMARK (BM_PlainEngineLoop)->Unit (benchmark::kMillisecond)->UseRealTime();

// A render before the timed ones warms the kept block storage: the first render of a process
// pays the first touch of the output's pages, several times the rendering itself on some
// machines, and spread over however many iterations the run chose it made the figure swing.
void BM_SchedulerColdRender (benchmark::State& state)
{
    const auto threads = (int) state.range (0);
    render_bench::OutputHash hash;
    const auto render = [&] (Project& project, LRS::Scheduler& scheduler, render_bench::OutputHash* output = nullptr) {
        LRS::ProjectManager manager (&scheduler, project, format);
        const auto done = render_bench::runMessageLoopUntilDone ([&] { return fullyRendered (manager); }, renderTimeoutMs);
        if (output != nullptr)
            output->add (*manager.getGroupManager (0, 0)->getOutputBuffer());
        return done;
    };
    {
        auto project = makeProject();
        LRS::Scheduler warmUp (threads);
        render (*project, warmUp, &hash);
    }
    state.counters["output_hash"] = hash.value();
    ProcessCpuCounter cpu (state);
    for (auto _ : state)
    {
        state.PauseTiming();
        cpu.pause();
        auto project = makeProject();
        cpu.resume();
        state.ResumeTiming();
        LRS::Scheduler scheduler (threads);

        if (! render (*project, scheduler))
            state.SkipWithError ("render did not finish");
    }
}
BENCHMARK (BM_SchedulerColdRender)->Arg (1)->Arg (2)->Arg (8)->Unit (benchmark::kMillisecond)->UseRealTime();

// Eight tracks singing the same group: the groups render in parallel, one job each at first.
// Eight threads gain over one by the process CPU time at one thread over the wall time at eight
// on an idle machine; on a loaded one, over the busiest pool thread's CPU time (or the message
// thread's, the "CPU" column, if more). The block storage the renders took from the system
// shows whether the kept storage covers them: each megabyte is some 256 page faults.
std::unique_ptr<Project> makeEightGroupProject (int groups)
{
    auto project = makeProject();
    for (int t = 1; t < groups; ++t)
    {
        auto track = std::make_unique<Track> (project.get());
        for (int i = 0; i < project->getTrack (0)->mainGroup.getNumNotes(); ++i)
            track->mainGroup.addNote (std::make_unique<Note> (*project->getTrack (0)->mainGroup.getNote (i)), -1, false);
        project->appendTrack (std::move (track));
    }
    return project;
}

void BM_EightGroupsColdRender (benchmark::State& state)
{
    constexpr int groups = 8;
    const auto threads = (int) state.range (0);
    render_bench::OutputHash hash;
    const auto render = [&] (Project& project, LRS::Scheduler& scheduler, render_bench::OutputHash* output = nullptr) {
        LRS::ProjectManager manager (&scheduler, project, format);
        const auto allRendered = [&] {
            for (int t = 0; t < groups; ++t)
            {
                const auto flags = manager.getGroupManager (t, 0)->getRenderedChunks();
                if (! std::all_of (flags.begin(), flags.end(), [] (bool f) { return f; }))
                    return false;
            }
            return manager.countActiveJobs() == 0;
        };
        const auto done = render_bench::runMessageLoopUntilDone (allRendered, renderTimeoutMs);
        for (int t = 0; output != nullptr && t < groups; ++t)
            output->add (*manager.getGroupManager (t, 0)->getOutputBuffer());
        return done;
    };
    {
        auto project = makeEightGroupProject (groups);
        LRS::Scheduler warmUp (threads);
        render (*project, warmUp, &hash);
    }
    state.counters["output_hash"] = hash.value();
    ProcessCpuCounter cpu (state);
    const BlockStorageCounter blockStorage (state);
    NewThreadsCpu poolThreads;
    for (auto _ : state)
    {
        state.PauseTiming();
        cpu.pause();
        auto project = makeEightGroupProject (groups);
        poolThreads.start();
        cpu.resume();
        state.ResumeTiming();
        LRS::Scheduler scheduler (threads);

        if (! render (*project, scheduler))
            state.SkipWithError ("render did not finish");
        state.PauseTiming();
        poolThreads.stop (threads);
        state.ResumeTiming();
    }
    state.counters["busiest_pool_thread_cpu_ms"] = benchmark::Counter (poolThreads.busiestMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK (BM_EightGroupsColdRender)->Arg (1)->Arg (8)->Unit (benchmark::kMillisecond)->UseRealTime();

void BM_OneNoteEdit (benchmark::State& state)
{
    auto project = makeProject();
    LRS::Scheduler scheduler ((int) state.range (0));
    LRS::ProjectManager manager (&scheduler, *project, format);
    ModelEventForwarder forwarder (*project, manager);
    ql::testing::runMessageLoopUntil ([&] { return fullyRendered (manager); }, renderTimeoutMs);

    auto& group = project->getTrack (0)->mainGroup;
    auto& renderer = *manager.getGroupManager (0, 0);
    int edit = 0;
    double chunksReRendered = 0.0, flagLatencyMs = 0.0;
    for (auto _ : state)
    {
        const auto index = 60 + (edit++ % 2);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        group.beginNoteEdit (index);
        group.getNote (index)->pitch += (edit % 2 == 0 ? 1 : -1);
        group.finishNoteEdit (index, -1, false);
        ql::testing::runMessageLoopUntil ([&] { return ! fullyRendered (manager); }, renderTimeoutMs);
        flagLatencyMs += juce::Time::getMillisecondCounterHiRes() - start;
        const auto flags = renderer.getRenderedChunks();
        chunksReRendered += (double) std::count (flags.begin(), flags.end(), false);
        ql::testing::runMessageLoopUntil ([&] { return fullyRendered (manager); }, renderTimeoutMs);
    }
    state.counters["chunks_rerendered"] = benchmark::Counter (chunksReRendered, benchmark::Counter::kAvgIterations);
    state.counters["flagged_ms"] = benchmark::Counter (flagLatencyMs, benchmark::Counter::kAvgIterations);
    state.counters["chunks_total"] = (double) renderer.getRenderedChunks().size();
}
BENCHMARK (BM_OneNoteEdit)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
