// Opening and saving a project whose one group holds 10,000, 30,000 and 100,000 notes (the
// bound), through the studio's own load and save: notes spread out, all on one span, all on one
// span with no length (dropped as the project opens), all on one span in an old file (whose
// notes are migrated as it opens, each posting an event that names it), and, as files from elsewhere may store them, spread notes in
// descending order and notes of one onset by descending length. Linear work shows as the same time per note at every size;
// each layout also reports the fitted growth (BigO). Freed memory stays mapped, and each size is
// run once untimed first, so that the sizes compare work rather than fresh pages.
#include "bench/support/memory_kept_mapped.h"
#include "formats/ProjectFormat.h"
#include "formats/QLPProjectFormat.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace
{
enum class Layout
{
    spread,
    stacked,
    stackedWithoutLength,
    stackedInAnOldFile,
    spreadDescending,
    oneOnsetDescendingLengths
};

// The text as the studio writes it, made into an old file or, as files from elsewhere may
// store them, with the notes of its first track in the reverse of the order they were written in.
juce::String storedAsLaidOut (const juce::String& text, Layout layout)
{
    const auto project = juce::JSON::parse (text);
    if (layout == Layout::stackedInAnOldFile)
    {
        project.getDynamicObject()->setProperty ("version", ProjectFormat::firstUnmigratedVersion - 1);
        project.getDynamicObject()->setProperty ("instantModeEnabled", false); // every note leaves instant mode
    }
    if (layout == Layout::spreadDescending || layout == Layout::oneOnsetDescendingLengths)
        if (auto* notes = project["tracks"][0]["mainGroup"]["notes"].getArray())
            std::reverse (notes->begin(), notes->end());
    return juce::JSON::toString (project, true);
}

std::unique_ptr<Project> makeProject (Layout layout, int notes)
{
    auto project = std::make_unique<Project>();
    auto& group = project->getTrack (0)->mainGroup;
    for (int i = 0; i < notes; ++i)
    {
        auto note = std::make_unique<Note>();
        const auto spread = layout == Layout::spread || layout == Layout::spreadDescending;
        note->onset = spread ? (int64_t) i * Blicks::perQuarter : Blicks::perQuarter;
        note->duration = layout == Layout::stackedWithoutLength ? 0 : Blicks::perQuarter;
        if (layout == Layout::oneOnsetDescendingLengths)
            note->duration = (i + 1) * (Blicks::perQuarter / 1000);
        note->pitch = 48 + i % 24;
        note->lyrics = "la";
        group.insertNoteSorted (std::move (note));
    }
    return project;
}

// The project of one layout and size, and its file; one at a time, as each takes up to a few
// hundred megabytes.
struct Fixture
{
    Fixture (Layout l, int n) : layout (l), notes (n), project (makeProject (l, n))
    {
        folder.createDirectory();
        file.replaceWithText (storedAsLaidOut (QLPProjectFormat().writeProjectToString (*project), layout));
    }
    ~Fixture() { folder.deleteRecursively(); }

    Layout layout;
    int notes;
    std::unique_ptr<Project> project;
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ql_bench_" + juce::Uuid().toString());
    juce::File file = folder.getChildFile ("one-group.qlp");
    juce::File saved = folder.getChildFile ("saved.qlp");
};

Fixture& getFixture (Layout layout, int notes)
{
    static std::unique_ptr<Fixture> fixture;
    if (fixture == nullptr || fixture->layout != layout || fixture->notes != notes)
    {
        fixture.reset();
        fixture = std::make_unique<Fixture> (layout, notes);
    }
    return *fixture;
}

void reportNotes (benchmark::State& state)
{
    state.SetItemsProcessed ((int64_t) state.iterations() * state.range (0));
    state.SetComplexityN (state.range (0));
}

void Open (benchmark::State& state, Layout layout)
{
    const auto& fixture = getFixture (layout, (int) state.range (0));
    keepFreedMemoryMapped();
    QLPProjectFormat().load (fixture.file).reset();
    for (auto _ : state)
    {
        QLPProjectFormat format;
        auto project = ProjectFormat::loadProject (format, fixture.file);
        if (project == nullptr)
            state.SkipWithError (format.error.toRawUTF8());

        state.PauseTiming(); // freeing the project is not part of opening it
        project.reset();
        state.ResumeTiming();
    }
    reportNotes (state);
}

void Save (benchmark::State& state, Layout layout)
{
    auto& fixture = getFixture (layout, (int) state.range (0));
    keepFreedMemoryMapped();
    QLPProjectFormat().writeProjectToString (*fixture.project);
    for (auto _ : state)
    {
        QLPProjectFormat format;
        if (! ProjectFormat::saveProjectAs (format, *fixture.project, fixture.saved))
            state.SkipWithError (format.error.toRawUTF8());
    }
    reportNotes (state);
}

void sizes (benchmark::internal::Benchmark* b)
{
    b->Arg (10000)->Arg (30000)->Arg (100000)->Unit (benchmark::kMillisecond)->Complexity (benchmark::oN);
}
} // namespace

BENCHMARK_CAPTURE (Open, spread, Layout::spread)->Apply (sizes);
BENCHMARK_CAPTURE (Open, stacked, Layout::stacked)->Apply (sizes);
BENCHMARK_CAPTURE (Open, stackedWithoutLength, Layout::stackedWithoutLength)->Apply (sizes);
BENCHMARK_CAPTURE (Open, stackedInAnOldFile, Layout::stackedInAnOldFile)->Apply (sizes);
BENCHMARK_CAPTURE (Open, spreadDescending, Layout::spreadDescending)->Apply (sizes);
BENCHMARK_CAPTURE (Open, oneOnsetDescendingLengths, Layout::oneOnsetDescendingLengths)->Apply (sizes);
BENCHMARK_CAPTURE (Save, spread, Layout::spread)->Apply (sizes);
BENCHMARK_CAPTURE (Save, stacked, Layout::stacked)->Apply (sizes);
