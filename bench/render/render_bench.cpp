// A 60 s group of 120 notes rendered on the default tone engine: cold renders through the
// scheduler with 1, 2 and 8 threads beside the same engine stepped in a plain loop over the
// same notes, and a one-note edit: the time until its chunks are flagged and rendered again,
// with the number of chunks it re-renders.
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

// The reference: the same engine and wrapper fed the whole score at once and read block by block.
void BM_PlainEngineLoop (benchmark::State& state)
{
    std::vector<LRS::NoteInput> score;
    score.push_back ({ 0.5, {}, nullptr, 0.0 });
    for (int i = 0; i < noteCount; ++i)
    {
        score.push_back ({ noteSeconds, "l a", std::make_unique<Note>(), 0.0 });
        score.push_back ({ stepSeconds - noteSeconds, {}, nullptr, 0.0 });
    }

    for (auto _ : state)
    {
        LRS::SilenceSkippingEngineWrapper engine (std::make_unique<LRS::DefaultToneSynthesisEngine>());
        engine.setSampleRate (sampleRate);
        engine.setOutputStart (0.5);
        for (const auto& entry : score)
            engine.addNote (entry);
        engine.endInput();
        for (double t = 0.0; t < noteCount * stepSeconds; t += 1.0 / 160.0) // a control point per 1/80 quarter
        {
            LRS::ControlPointInput point;
            point.f0 = (float) (440.0 * std::pow (2.0, (pitchOf ((int) (t / stepSeconds)) - 69) / 12.0));
            engine.addControlPoint (t + 0.5, point);
        }

        juce::AudioBuffer<float> block (2, blockSize);
        for (int read = 0; read < (int) (noteCount * stepSeconds * sampleRate / blockSize) + 1;)
        {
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
