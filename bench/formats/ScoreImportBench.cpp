// Importing scores from other programs at 10,000, 20,000 and 40,000 notes. A MIDI file whose one
// track holds a long note under the short ones, beside the same short notes without it: every
// note is asked whether another overlaps it, and the answer must not cost the notes under the
// long one. Scores whose notes are stored in descending order, beside the same notes in order:
// the notes are sorted once, not each put at its place. A MIDI file of as many tempo and metre
// changes: the map is built once, not recounted for each change. Linear work shows as the same
// time per note at every size; each case reports the fitted growth (BigO).
#include "bench/support/memory_kept_mapped.h"
#include "formats/CCSProjectFormat.h"
#include "formats/MidiProjectFormat.h"
#include "formats/VSQXProjectFormat.h"
#include "formats/tests/NotesOutOfOrder.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace
{
// import returns the project, or null with the reason in its argument.
template <typename Import>
void timeImports (benchmark::State& state, Import&& import)
{
    juce::String error;
    keepFreedMemoryMapped();
    import (error).reset();
    for (auto _ : state)
    {
        auto project = import (error);
        if (project == nullptr)
            state.SkipWithError (error.toRawUTF8());

        state.PauseTiming(); // freeing the project is not part of importing it
        project.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed ((int64_t) state.iterations() * state.range (0));
    state.SetComplexityN (state.range (0));
}

void Import (benchmark::State& state, bool withLongNote)
{
    const auto bytes = midiOfShortNotes ((int) state.range (0), withLongNote);
    timeImports (state, [&bytes] (juce::String& error) {
        MidiProjectFormat format;
        auto project = format.readMemory (bytes) ? format.createProject ({ true }) : nullptr;
        error = format.error;
        return project;
    });
}

// A MIDI file whose tempo track changes tempo every quarter and metre every measure: each change
// is mapped once, however many there are.
void ImportTempoAndMeterChanges (benchmark::State& state)
{
    juce::MidiMessageSequence changes;
    for (int i = 0; i < (int) state.range (0); ++i)
    {
        changes.addEvent (juce::MidiMessage::tempoMetaEvent (500000 + i % 1000), i * 480.0);
        const uint8_t meter[] = { 0xff, 0x58, 0x04, (uint8_t) (3 + i % 2), 2, 24, 8 };
        changes.addEvent (juce::MidiMessage (meter, (int) sizeof (meter)), i * 1920.0);
    }
    changes.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    changes.addEvent (juce::MidiMessage::noteOff (1, 60), 480);
    const auto bytes = midiFileOf (changes);
    timeImports (state, [&bytes] (juce::String& error) {
        MidiProjectFormat format;
        auto project = format.readMemory (bytes) ? format.createProject ({ false, true }) : nullptr;
        error = format.error;
        return project;
    });
}

template <typename Format>
std::unique_ptr<Project> importText (const juce::String& text, juce::String& error)
{
    Format format;
    auto project = format.importText (text, "score");
    error = format.error;
    return project;
}

void ImportScore (benchmark::State& state, std::unique_ptr<Project> (*import) (const juce::String&, juce::String&),
                  juce::MemoryBlock (*fileOf) (const std::vector<format_test::StoredNote>&), bool descending)
{
    auto notes = format_test::descendingNotes ((int) state.range (0));
    if (! descending)
        std::reverse (notes.begin(), notes.end());
    const auto text = fileOf (notes).toString();
    timeImports (state, [&] (juce::String& error) { return import (text, error); });
}

void sizes (benchmark::internal::Benchmark* b)
{
    b->Arg (10000)->Arg (20000)->Arg (40000)->Unit (benchmark::kMillisecond)->Complexity (benchmark::oN);
}
} // namespace

BENCHMARK_CAPTURE (Import, shortNotesOnly, false)->Apply (sizes);
BENCHMARK_CAPTURE (Import, underALongNote, true)->Apply (sizes);
BENCHMARK (ImportTempoAndMeterChanges)->Apply (sizes);
BENCHMARK_CAPTURE (ImportScore, ccsInOrder, importText<CCSProjectFormat>, format_test::ccsOf, false)->Apply (sizes);
BENCHMARK_CAPTURE (ImportScore, ccsDescending, importText<CCSProjectFormat>, format_test::ccsOf, true)->Apply (sizes);
BENCHMARK_CAPTURE (ImportScore, vsqxInOrder, importText<VSQXProjectFormat>, format_test::vsqxOf, false)->Apply (sizes);
BENCHMARK_CAPTURE (ImportScore, vsqxDescending, importText<VSQXProjectFormat>, format_test::vsqxOf, true)->Apply (sizes);
