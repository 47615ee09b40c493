// Importing a MIDI file whose one track holds a long note under 10,000, 20,000 and 40,000 short
// ones, beside the same short notes without the long one: every note is asked whether another
// overlaps it, and the answer must not cost the notes under the long one. Linear work shows as
// the same time per note at every size; each case reports the fitted growth (BigO).
#include "bench/support/memory_kept_mapped.h"
#include "formats/MidiProjectFormat.h"
#include "formats/tests/ShortNotesMidi.h"

#include <benchmark/benchmark.h>

namespace
{
void Import (benchmark::State& state, bool withLongNote)
{
    const auto bytes = midiOfShortNotes ((int) state.range (0), withLongNote);
    keepFreedMemoryMapped();
    for (auto _ : state)
    {
        MidiProjectFormat format;
        auto project = format.readMemory (bytes) ? format.createProject ({ true }) : nullptr;
        if (project == nullptr)
            state.SkipWithError (format.error.toRawUTF8());

        state.PauseTiming(); // freeing the project is not part of importing it
        project.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed ((int64_t) state.iterations() * state.range (0));
    state.SetComplexityN (state.range (0));
}

void sizes (benchmark::internal::Benchmark* b)
{
    b->Arg (10000)->Arg (20000)->Arg (40000)->Unit (benchmark::kMillisecond)->Complexity (benchmark::oN);
}
} // namespace

BENCHMARK_CAPTURE (Import, shortNotesOnly, false)->Apply (sizes);
BENCHMARK_CAPTURE (Import, underALongNote, true)->Apply (sizes);
