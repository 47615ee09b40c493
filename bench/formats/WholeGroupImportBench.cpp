// Imports whose every note is changed or dropped as the project opens, at 25,000, 50,000 and
// 100,000 notes: a score whose notes all start at one onset with lengths all different (each
// note goes through the migration every imported project goes through), and a MIDI file whose
// notes all last longer than ten minutes (each is dropped). Each must cost the same per note at
// every size (n log n in all): each case reports the fitted growth.
#include "bench/support/memory_kept_mapped.h"
#include "formats/MidiProjectFormat.h"
#include "formats/ProjectFormat.h"
#include "formats/VSQXProjectFormat.h"
#include "formats/tests/NotesOutOfOrder.h"

#include <benchmark/benchmark.h>

namespace
{
struct ScratchFile
{
    explicit ScratchFile (const juce::MemoryBlock& bytes) { file.replaceWithData (bytes.getData(), bytes.getSize()); }
    ~ScratchFile() { file.deleteFile(); }
    juce::File file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ql_bench_" + juce::Uuid().toString() + ".vsqx");
};

void report (benchmark::State& state)
{
    state.SetItemsProcessed ((int64_t) state.iterations() * state.range (0));
    state.SetComplexityN (state.range (0));
}

void OpenAChordOfDistinctLengths (benchmark::State& state)
{
    std::vector<format_test::StoredNote> notes;
    for (int i = 0; i < state.range (0); ++i)
        notes.push_back ({ 480, 1 + i });
    const ScratchFile scratch (format_test::vsqxOf (notes));
    keepFreedMemoryMapped();
    for (auto _ : state)
    {
        VSQXProjectFormat format;
        auto project = ProjectFormat::loadProject (format, scratch.file);
        if (project == nullptr)
            state.SkipWithError (format.error.toRawUTF8());

        state.PauseTiming(); // freeing the project is not part of opening it
        project.reset();
        state.ResumeTiming();
    }
    report (state);
}

// Each note on a pitch of its own among the 128 around it, so that no two of one pitch overlap.
juce::MemoryBlock midiOfOverlongNotes (int count)
{
    constexpr double spacing = 5000, length = 600000; // ticks at 480 a quarter and 120 a minute: over ten minutes
    juce::MidiMessageSequence sequence;
    for (int i = 0; i < count; ++i)
    {
        sequence.addEvent (juce::MidiMessage::noteOn (1, i % 128, (juce::uint8) 100), i * spacing);
        sequence.addEvent (juce::MidiMessage::noteOff (1, i % 128), i * spacing + length);
    }
    sequence.updateMatchedPairs();
    return midiFileOf (sequence);
}

void ImportOverlongMidiNotes (benchmark::State& state)
{
    const auto bytes = midiOfOverlongNotes ((int) state.range (0));
    keepFreedMemoryMapped();
    for (auto _ : state)
    {
        MidiProjectFormat format;
        auto project = format.readMemory (bytes) ? format.createProject ({ true }) : nullptr;
        if (project == nullptr || project->getTrack (0)->mainGroup.getNumNotes() != 0)
            state.SkipWithError ("the notes were not dropped");

        state.PauseTiming();
        project.reset();
        state.ResumeTiming();
    }
    report (state);
}

void sizes (benchmark::internal::Benchmark* b)
{
    b->Arg (25000)->Arg (50000)->Arg (100000)->Unit (benchmark::kMillisecond)->Iterations (1)->Complexity (benchmark::oNLogN);
}
} // namespace

BENCHMARK (OpenAChordOfDistinctLengths)->Apply (sizes);
BENCHMARK (ImportOverlongMidiNotes)->Apply (sizes);
