// Adding notes one by one at their sorted place, as every score importer does: notes spread
// out, notes all on one span, and notes of no length all at one point, at 1,000, 10,000 and
// 100,000 notes. Linear work shows as the same time per note at every size; each layout also
// reports the fitted growth (BigO). Freed memory stays mapped, and each size is run once untimed
// first, so that the sizes compare work rather than fresh pages.
#include "bench/support/memory_kept_mapped.h"
#include "bench/support/sung_note.h"
#include "model/NoteGroup.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int64_t quarter = 705600000;

enum class Layout
{
    spread,
    stacked,
    stackedWithoutLength
};

std::unique_ptr<NoteGroup> addNotes (Layout layout, int notes)
{
    auto group = std::make_unique<NoteGroup> ("bench");
    for (int i = 0; i < notes; ++i)
    {
        group->addNote (makeSungNote (layout == Layout::spread ? i * quarter : quarter, layout == Layout::stackedWithoutLength ? 0 : quarter), -1, false);
    }
    return group;
}

void AddNotes (benchmark::State& state, Layout layout)
{
    const auto notes = (int) state.range (0);
    keepFreedMemoryMapped();
    addNotes (layout, notes).reset();
    for (auto _ : state)
    {
        auto group = addNotes (layout, notes);

        state.PauseTiming(); // freeing the group is not part of adding
        group.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed ((int64_t) state.iterations() * notes);
    state.SetComplexityN (notes);
}

void sizes (benchmark::internal::Benchmark* b)
{
    b->Arg (1000)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond)->Complexity (benchmark::oN);
}
} // namespace

BENCHMARK_CAPTURE (AddNotes, spread, Layout::spread)->Apply (sizes);
BENCHMARK_CAPTURE (AddNotes, stacked, Layout::stacked)->Apply (sizes);
BENCHMARK_CAPTURE (AddNotes, stackedWithoutLength, Layout::stackedWithoutLength)->Apply (sizes);
