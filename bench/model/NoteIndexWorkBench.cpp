// Work that must grow with the notes, not faster: editing the lyric of every note of a group
// (each edit posts events that name the note) with the notes spread out or all stacked on one
// span, and asking of every note whether another overlaps it, or reading the notes over it, when
// one long note lies under all the others. At three sizes each; linear work shows as the same
// time per note at every size, and each case reports the fitted growth (BigO).
#include "bench/support/counting_listener.h"
#include "bench/support/memory_kept_mapped.h"
#include "bench/support/sung_note.h"
#include "model/NoteGroup.h"
#include "model/tests/TestDocument.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int64_t quarter = 705600000;

void EditEveryLyric (benchmark::State& state, bool stacked)
{
    const auto count = (int) state.range (0);
    keepFreedMemoryMapped();
    CountingListener listener;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto document = std::make_unique<test_document::Holder<NoteGroup>> ("bench");
        auto& group = document->child;
        std::vector<std::unique_ptr<Note>> notes;
        for (int i = 0; i < count; ++i)
            notes.push_back (makeSungNote (stacked ? quarter : i * quarter, quarter));
        group.loadNotes (std::move (notes));
        state.ResumeTiming();

        // As a script does it: the note at each index in turn, in its own edit bracket.
        for (int i = 0; i < count; ++i)
        {
            auto* note = group.getNote (i);
            group.beginNoteEdit (i);
            note->lyrics = "a";
            note->sendLyricsEditEvent();
            group.finishNoteEdit (i, -1, true);
        }

        state.PauseTiming(); // freeing the document and its undo steps is not part of editing
        document.reset();
        state.ResumeTiming();
    }
    state.counters["events"] = benchmark::Counter ((double) listener.events, benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed ((int64_t) state.iterations() * count);
    state.SetComplexityN (count);
}

// One long note, then `count` short ones under it.
NoteGroup& underALongNote (int count)
{
    static std::unique_ptr<NoteGroup> group;
    if (group == nullptr || group->getNumNotes() != count + 1)
    {
        group = std::make_unique<NoteGroup> ("bench");
        std::vector<std::unique_ptr<Note>> notes;
        notes.push_back (makeSungNote (0, (count + 1) * quarter));
        for (int i = 0; i < count; ++i)
            notes.push_back (makeSungNote (i * quarter, quarter / 2));
        group->loadNotes (std::move (notes));
    }
    return *group;
}

void AskEveryNoteIfOverlapped (benchmark::State& state)
{
    const auto& group = underALongNote ((int) state.range (0));
    int overlapped = 0;
    for (auto _ : state)
        for (int i = 0; i < group.getNumNotes(); ++i)
            overlapped += group.countNotesOver (*group.getNote (i)) != 1;
    benchmark::DoNotOptimize (overlapped);
    state.SetItemsProcessed ((int64_t) state.iterations() * group.getNumNotes());
    state.SetComplexityN (state.range (0));
}

void ReadTheNotesOverEveryShortNote (benchmark::State& state)
{
    const auto& group = underALongNote ((int) state.range (0));
    size_t found = 0;
    for (auto _ : state)
        for (int i = 1; i < group.getNumNotes(); ++i)
            found += group.readNotesInRange (group.getNote (i)->onset, group.getNote (i)->getEnd()).size();
    benchmark::DoNotOptimize (found);
    state.SetItemsProcessed ((int64_t) state.iterations() * group.getNumNotes());
    state.SetComplexityN (state.range (0));
}

void editSizes (benchmark::internal::Benchmark* b)
{
    b->Arg (5000)->Arg (10000)->Arg (20000)->Unit (benchmark::kMillisecond)->Complexity (benchmark::oN);
}

void overlapSizes (benchmark::internal::Benchmark* b)
{
    b->Arg (10000)->Arg (20000)->Arg (40000)->Unit (benchmark::kMillisecond)->Complexity (benchmark::oN);
}
} // namespace

BENCHMARK_CAPTURE (EditEveryLyric, spread, false)->Apply (editSizes);
BENCHMARK_CAPTURE (EditEveryLyric, stacked, true)->Apply (editSizes);
BENCHMARK (AskEveryNoteIfOverlapped)->Apply (overlapSizes);
BENCHMARK (ReadTheNotesOverEveryShortNote)->Apply (overlapSizes);
