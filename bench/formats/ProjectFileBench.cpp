// Loading, saving and copying a large project, beside the framework's JSON parser and writer
// on the same text (the floor any reader or writer of the format stands on).
#include "formats/QLPProjectFormat.h"

#include <benchmark/benchmark.h>

namespace
{
// Together these make 80,000 notes over 16 tracks and 400,000 curve points, the points all in the
// first track.
constexpr int numTracks = 16;
constexpr int notesPerTrack = 5000;
constexpr int numCurves = 8;
constexpr int pointsPerCurve = 50000;

std::unique_ptr<Project> makeLargeProject()
{
    auto project = std::make_unique<Project>();
    // A new project already has its first track, so adding starts at 1 to end with numTracks in
    // all.
    for (int t = 1; t < numTracks; ++t)
        project->addTrack (std::make_unique<Track>(), -1, false);

    // The fixed seed gives the same values on every run, so timings of different builds compare
    // the same content.
    juce::Random random (42);
    for (int t = 0; t < numTracks; ++t)
    {
        auto& group = project->getTrack (t)->mainGroup;
        for (int n = 0; n < notesPerTrack; ++n)
        {
            auto note = std::make_unique<Note>();
            // Onsets ascend a quarter apart and each note lasts half of one, so no notes overlap
            // and each insertion belongs at the end of the group.
            note->onset = (int64_t) n * Blicks::perQuarter;
            note->duration = Blicks::perQuarter / 2;
            note->pitch = 48 + random.nextInt (24);
            note->lyrics = "la";
            note->attributes.tF0Left = random.nextFloat();
            note->attributes.dur = { 1.0f, random.nextFloat() };
            group.insertNoteSorted (std::move (note));
        }
    }

    auto& curves = project->getTrack (0)->mainGroup;
    for (int kind = 0; kind < numCurves; ++kind)
    {
        auto* curve = curves.getParameter ({ kind, {} });
        // Eight points to a quarter: the 50,000 points span 6,250 quarters, past the 5,000 that
        // the notes fill.
        for (int p = 0; p < pointsPerCurve; ++p)
            curve->loadPoint ((int64_t) p * Blicks::perQuarter / 8, random.nextFloat());
    }
    return project;
}

struct Fixture
{
    // Each member is built from the one before it, and members are initialised in the order of
    // declaration, so project, text and json must stay declared in that order.
    Fixture() : project (makeLargeProject()), text (QLPProjectFormat().writeProjectToString (*project)), json (juce::JSON::parse (text)) {}

    std::unique_ptr<Project> project;
    juce::String text;
    juce::var json;
};

Fixture& getFixture()
{
    // Built on the first call and then shared by every benchmark here, so none may change it. Each
    // benchmark first calls this before its timed loop, which keeps the building out of the
    // figures.
    static Fixture fixture;
    return fixture;
}

void reportSize (benchmark::State& state)
{
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) getFixture().text.getNumBytesAsUTF8());
}

// The parsed tree is a temporary, so freeing it counts towards this time.
void JsonParseFloor (benchmark::State& state)
{
    const auto& text = getFixture().text;
    for (auto _ : state)
        benchmark::DoNotOptimize (juce::JSON::parse (text));
    reportSize (state);
}

void LoadProject (benchmark::State& state)
{
    const auto& text = getFixture().text;
    for (auto _ : state)
    {
        QLPProjectFormat format;
        auto project = format.loadProjectFromText (text);
        // An error message counts as failure even when a project came back. SkipWithError does not
        // leave the body, so the lines below still run, and resetting a null pointer is harmless.
        if (project == nullptr || format.error.isNotEmpty())
            state.SkipWithError (format.error.toRawUTF8());

        state.PauseTiming(); // freeing the project is not part of loading it
        project.reset();
        state.ResumeTiming();
    }
    reportSize (state);
}

void JsonToStringFloor (benchmark::State& state)
{
    const auto& json = getFixture().json;
    for (auto _ : state)
        benchmark::DoNotOptimize (juce::JSON::toString (json, true, 15));
    reportSize (state);
}

void SaveProject (benchmark::State& state)
{
    const auto& project = *getFixture().project;
    for (auto _ : state)
        benchmark::DoNotOptimize (QLPProjectFormat().writeProjectToString (project));
    reportSize (state);
}

// Reports time only, since no text is read or written.
void DeepCopyProject (benchmark::State& state)
{
    const auto& project = *getFixture().project;
    for (auto _ : state)
    {
        auto copy = std::make_unique<Project> (project);

        state.PauseTiming(); // nor is freeing the copy part of making it
        copy.reset();
        state.ResumeTiming();
    }
}
} // namespace

BENCHMARK (JsonParseFloor)->Unit (benchmark::kMillisecond);
BENCHMARK (LoadProject)->Unit (benchmark::kMillisecond);
BENCHMARK (JsonToStringFloor)->Unit (benchmark::kMillisecond);
BENCHMARK (SaveProject)->Unit (benchmark::kMillisecond);
BENCHMARK (DeepCopyProject)->Unit (benchmark::kMillisecond);
