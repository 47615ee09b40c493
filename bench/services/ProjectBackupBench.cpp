// A backup tick on a large project: how long the message thread is held (the copy the timer
// takes), and the worker's part (the own-format text written to the recovery folder) beside a
// plain save of the same project in the own format.
#include "formats/QLPProjectFormat.h"
#include "services/backup/ProjectBackupWorker.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
constexpr int numTracks = 64;
constexpr int notesPerTrack = 2000;
constexpr int pointsPerCurve = 20000; // every base curve of every track

std::unique_ptr<Project> makeLargeProject (const juce::File& file)
{
    auto project = std::make_unique<Project>();
    project->filePath = file.getFullPathName();
    for (int t = 1; t < numTracks; ++t)
        project->addTrack (std::make_unique<Track>(), -1, false);

    juce::Random random (42);
    for (int t = 0; t < numTracks; ++t)
    {
        auto& group = project->getTrack (t)->mainGroup;
        for (int n = 0; n < notesPerTrack; ++n)
        {
            auto note = std::make_unique<Note>();
            note->onset = (int64_t) n * Blicks::perQuarter;
            note->duration = Blicks::perQuarter / 2;
            note->pitch = 48 + random.nextInt (24);
            note->lyrics = "la";
            note->attributes.tF0Left = random.nextFloat();
            group.insertNoteSorted (std::move (note));
        }
        for (int kind = 0; kind < ParameterType::numBaseKinds; ++kind)
        {
            auto* curve = group.getParameter ({ kind, {} });
            for (int p = 0; p < pointsPerCurve; ++p)
                curve->loadPoint ((int64_t) p * Blicks::perQuarter / 10, random.nextFloat());
        }
    }
    return project;
}

struct Fixture
{
    juce::ScopedJuceInitialiser_GUI framework;
    juce::TemporaryFile scratch;
    juce::File folder = scratch.getFile();
    std::unique_ptr<Project> project;

    Fixture()
    {
        folder.createDirectory();
        project = makeLargeProject (folder.getChildFile ("Large.qlp"));
    }
    ~Fixture() { folder.deleteRecursively(); }
};

Fixture& getFixture()
{
    static Fixture fixture;
    return fixture;
}

// The timer's tick: what the message thread is blocked for.
void BM_BackupTickOnMessageThread (benchmark::State& state)
{
    auto& f = getFixture();
    ProjectBackupWorker worker (f.folder.getChildFile ("recovery"), 3600000);
    worker.registerModel (f.project.get(), [&] { return f.project.get(); });
    double longestMs = 0.0;
    for (auto _ : state)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        worker.copyNextProject();
        longestMs = std::max (longestMs, juce::Time::getMillisecondCounterHiRes() - start);
        state.PauseTiming();
        worker.waitUntilWritten (600000);
        state.ResumeTiming();
    }
    state.counters["longest_ms"] = longestMs;
    worker.unregisterModel (f.project.get());
}
// A fixed count: the untimed wait for each write is far longer than the tick it follows.
BENCHMARK (BM_BackupTickOnMessageThread)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (10);

// The worker thread's part: a fresh copy, as the tick hands it over, written to its backup file
// and then let go.
void BM_BackupWriteOnWorker (benchmark::State& state)
{
    auto& f = getFixture();
    const auto target = f.folder.getChildFile ("backup.qlp");
    for (auto _ : state)
    {
        state.PauseTiming();
        auto copy = std::make_unique<const Project> (*f.project);
        state.ResumeTiming();
        ProjectBackupWorker::writeBackup (*copy, target);
        copy.reset();
    }
    state.counters["bytes"] = (double) target.getSize();
}
BENCHMARK (BM_BackupWriteOnWorker)->Unit (benchmark::kMillisecond);

// The same project saved in the own format, for comparison.
void BM_OwnFormatSave (benchmark::State& state)
{
    auto& f = getFixture();
    const auto target = f.folder.getChildFile ("Saved.qlp");
    for (auto _ : state)
        QLPProjectFormat().save (*f.project, target);
}
BENCHMARK (BM_OwnFormatSave)->Unit (benchmark::kMillisecond);

// The copy the tick takes, alone: what the longest tick is made of.
void BM_ProjectCopy (benchmark::State& state)
{
    auto& f = getFixture();
    for (auto _ : state)
    {
        auto copy = std::make_unique<const Project> (*f.project);
        state.PauseTiming();
        copy.reset();
        state.ResumeTiming();
    }
}
BENCHMARK (BM_ProjectCopy)->Unit (benchmark::kMillisecond)->Iterations (200);
} // namespace
