// A 60 s group of 120 notes rendered on the default tone engine: cold renders through the
// scheduler with 1, 2 and 8 threads beside the same engine stepped in a plain loop over the
// same notes, eight such groups on 1 and 8 threads, and a one-note edit: the time until its
// chunks are flagged and rendered again, with the number of chunks it re-renders.
#include "bench/render/process_cpu_counter.h"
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

#include <cmath>

namespace
{
constexpr int noteCount = 120;
constexpr double noteSeconds = 0.25, stepSeconds = 0.5; // a note and a rest of a quarter each at 120 bpm
constexpr int blockSize = 11025, sampleRate = 44100;
const LRS::OutputBuffer::Format format { 0, blockSize, sampleRate, 2 };

int pitchOf (int i) { return 55 + (i * 7) % 24; }

std::unique_ptr<Project> makeProject()
{
    auto project = std::make_unique<Project>();
    auto& group = project->getTrack (0)->mainGroup;
    for (int i = 0; i < noteCount; ++i)
    {
        auto note = std::make_unique<Note>();
        note->onset = (int64_t) i * Blicks::perQuarter;
        note->duration = Blicks::perQuarter / 2;
        note->pitch = pitchOf (i);
        note->lyrics = "la";
        group.addNote (std::move (note), -1, false);
    }
    return project;
}

// Long enough for the slowest cold render at one thread.
constexpr int renderTimeoutMs = 60000;

bool fullyRendered (LRS::ProjectManager& manager)
{
    const auto flags = manager.getGroupManager (0, 0)->getRenderedChunks();
    return manager.countActiveJobs() == 0 && std::all_of (flags.begin(), flags.end(), [] (bool f) { return f; });
}

// The reference: the same engine and wrapper stepped in a plain loop and read block by block.
// Like a render job it hands the engine the next note and its control points whenever the
// engine asks for input; unlike a job, nothing is assembled, scheduled or stored.
void BM_PlainEngineLoop (benchmark::State& state)
{
    constexpr double pointSeconds = 1.0 / 160.0; // a control point per 1/80 quarter
    const auto pointAt = [] (double t) {
        LRS::ControlPointInput point;
        point.f0 = (float) (440.0 * std::pow (2.0, (pitchOf ((int) (t / stepSeconds)) - 69) / 12.0));
        return point;
    };

    const ProcessCpuCounter cpu (state);
    for (auto _ : state)
    {
        LRS::SilenceSkippingEngineWrapper engine (std::make_unique<LRS::DefaultToneSynthesisEngine>());
        engine.setSampleRate (sampleRate);
        engine.setOutputStart (0.5);
        engine.addNote ({ 0.5, {}, nullptr, 0.0 });

        juce::AudioBuffer<float> block (2, blockSize);
        int fed = 0;
        double nextPoint = 0.0;
        for (int read = 0; read < (int) (noteCount * stepSeconds * sampleRate / blockSize) + 1;)
        {
            if (! engine.isInputFull() && fed < noteCount)
            {
                engine.addNote ({ noteSeconds, "l a", std::make_unique<Note>(), 0.0 });
                engine.addNote ({ stepSeconds - noteSeconds, {}, nullptr, 0.0 });
                for (++fed; nextPoint < fed * stepSeconds; nextPoint += pointSeconds)
                    engine.addControlPoint (nextPoint + 0.5, pointAt (nextPoint));
                if (fed == noteCount)
                    engine.endInput();
                continue;
            }
            engine.renderStep();
            while (engine.availableSamples() >= blockSize && engine.readSamples (block))
                ++read;
        }
        benchmark::DoNotOptimize (block.getSample (0, 100));
    }
}
BENCHMARK (BM_PlainEngineLoop)->Unit (benchmark::kMillisecond)->UseRealTime();

void BM_SchedulerColdRender (benchmark::State& state)
{
    const auto threads = (int) state.range (0);
    const ProcessCpuCounter cpu (state);
    for (auto _ : state)
    {
        state.PauseTiming();
        auto project = makeProject();
        LRS::Scheduler scheduler (threads);
        state.ResumeTiming();

        LRS::ProjectManager manager (&scheduler, *project, format);
        if (! ql::testing::runMessageLoopUntil ([&] { return fullyRendered (manager); }, renderTimeoutMs))
            state.SkipWithError ("render did not finish");
    }
}
BENCHMARK (BM_SchedulerColdRender)->Arg (1)->Arg (2)->Arg (8)->Unit (benchmark::kMillisecond)->UseRealTime();

// Eight tracks singing the same group: the groups render in parallel, one job each at first.
void BM_EightGroupsColdRender (benchmark::State& state)
{
    constexpr int groups = 8;
    const auto threads = (int) state.range (0);
    const ProcessCpuCounter cpu (state);
    for (auto _ : state)
    {
        state.PauseTiming();
        auto project = makeProject();
        for (int t = 1; t < groups; ++t)
        {
            auto track = std::make_unique<Track> (project.get());
            for (int i = 0; i < project->getTrack (0)->mainGroup.getNumNotes(); ++i)
                track->mainGroup.addNote (std::make_unique<Note> (*project->getTrack (0)->mainGroup.getNote (i)), -1, false);
            project->appendTrack (std::move (track));
        }
        LRS::Scheduler scheduler (threads);
        state.ResumeTiming();

        LRS::ProjectManager manager (&scheduler, *project, format);
        const auto allRendered = [&] {
            for (int t = 0; t < groups; ++t)
            {
                const auto flags = manager.getGroupManager (t, 0)->getRenderedChunks();
                if (! std::all_of (flags.begin(), flags.end(), [] (bool f) { return f; }))
                    return false;
            }
            return manager.countActiveJobs() == 0;
        };
        if (! ql::testing::runMessageLoopUntil (allRendered, renderTimeoutMs))
            state.SkipWithError ("render did not finish");
    }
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
