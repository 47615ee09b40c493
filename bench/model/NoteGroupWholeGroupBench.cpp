// Whole-group work made of one step per note, at 25,000, 50,000 and 100,000 notes in one group:
// moving every note of a stack by one blick as a selection edit does it (every note begun, then
// each finished), and undoing that; pasting notes before the notes a group holds; putting notes
// in one at a time in the middle; removing every other note; notes put again and again at one
// index among their equals (the undo of a loop of removals at one index, and equal notes added
// one at a time at one index of a stack). Each step must cost the same however many notes the
// group holds (n log n in all): each case reports the fitted growth.
#include "bench/support/memory_kept_mapped.h"
#include "bench/support/sung_note.h"
#include "model/NoteGroup.h"
#include "model/tests/TestDocument.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int64_t quarter = 705600000;
using Document = test_document::Holder<NoteGroup>;

std::unique_ptr<Document> stackOf (int count)
{
    auto document = std::make_unique<Document> ("bench");
    std::vector<std::unique_ptr<Note>> notes;
    for (int i = 0; i < count; ++i)
        notes.push_back (makeSungNote (quarter, quarter));
    document->child.loadNotes (std::move (notes));
    return document;
}

// Every note begun, moved by one blick, then each finished where it now stands.
void moveEveryNote (NoteGroup& group)
{
    std::vector<Note*> selected;
    for (int i = 0; i < group.getNumNotes(); ++i)
    {
        selected.push_back (group.getNote (i));
        group.beginNoteEdit (i);
        selected.back()->onset += 1;
        selected.back()->sendRepositionEvent();
    }
    for (auto* note : selected)
        group.finishNoteEdit (group.getChildIndex (note), -1, true);
}

void report (benchmark::State& state)
{
    state.SetItemsProcessed ((int64_t) state.iterations() * state.range (0));
    state.SetComplexityN (state.range (0));
}

void MoveAStack (benchmark::State& state)
{
    keepFreedMemoryMapped();
    for (auto _ : state)
    {
        state.PauseTiming();
        auto document = stackOf ((int) state.range (0));
        document->undoManager.beginNewTransaction();
        state.ResumeTiming();

        moveEveryNote (document->child);

        state.PauseTiming(); // freeing the document and its undo steps is not part of the move
        document.reset();
        state.ResumeTiming();
    }
    report (state);
}

void UndoMovingAStack (benchmark::State& state)
{
    keepFreedMemoryMapped();
    for (auto _ : state)
    {
        state.PauseTiming();
        auto document = stackOf ((int) state.range (0));
        document->undoManager.beginNewTransaction();
        moveEveryNote (document->child);
        document->undoManager.beginNewTransaction();
        state.ResumeTiming();

        document->undoManager.undo();

        state.PauseTiming();
        document.reset();
        state.ResumeTiming();
    }
    report (state);
}

// Half the notes held, the other half added at their sorted places: before all of them (a
// paste at the start), or one at a time into the middle of the group.
void AddNotes (benchmark::State& state, bool inTheMiddle)
{
    const auto count = (int) state.range (0);
    keepFreedMemoryMapped();
    for (auto _ : state)
    {
        state.PauseTiming();
        auto document = std::make_unique<Document> ("bench");
        auto& group = document->child;
        std::vector<std::unique_ptr<Note>> notes;
        for (int i = 0; i < count / 2; ++i)
            notes.push_back (makeSungNote ((count + i) * quarter, quarter));
        group.loadNotes (std::move (notes));
        state.ResumeTiming();

        for (int i = 0; i < count / 2; ++i)
            group.addNote (inTheMiddle ? makeSungNote ((count + count / 4) * quarter + 1, quarter) : makeSungNote (i * quarter, quarter), -1, true);

        state.PauseTiming();
        document.reset();
        state.ResumeTiming();
    }
    report (state);
}

void RemoveEveryOtherNote (benchmark::State& state)
{
    const auto count = (int) state.range (0);
    keepFreedMemoryMapped();
    for (auto _ : state)
    {
        state.PauseTiming();
        auto document = std::make_unique<Document> ("bench");
        auto& group = document->child;
        std::vector<std::unique_ptr<Note>> notes;
        for (int i = 0; i < count; ++i)
            notes.push_back (makeSungNote (i * quarter, quarter));
        group.loadNotes (std::move (notes));
        state.ResumeTiming();

        for (int i = 0; i < group.getNumNotes(); ++i)
            group.removeNote (i, true);

        state.PauseTiming();
        document.reset();
        state.ResumeTiming();
    }
    report (state);
}

// A script's loop that removes the note at one index of a stack, half the stack over, one undo
// step per removal; the one undo of the loop puts every note back at that index.
void UndoRemovalsAtOneIndex (benchmark::State& state)
{
    keepFreedMemoryMapped();
    for (auto _ : state)
    {
        state.PauseTiming();
        auto document = stackOf ((int) state.range (0));
        document->undoManager.beginNewTransaction();
        for (int i = 0; i < state.range (0) / 2; ++i)
            document->child.removeNote (1, true);
        document->undoManager.beginNewTransaction();
        state.ResumeTiming();

        document->undoManager.undo();

        state.PauseTiming();
        document.reset();
        state.ResumeTiming();
    }
    report (state);
}

// Half a stack held, the other half added one at a time at the index in its middle.
void AddEqualNotesAtOneIndex (benchmark::State& state)
{
    const auto count = (int) state.range (0);
    keepFreedMemoryMapped();
    for (auto _ : state)
    {
        state.PauseTiming();
        auto document = stackOf (count / 2);
        document->undoManager.beginNewTransaction();
        state.ResumeTiming();

        for (int i = 0; i < count / 2; ++i)
            document->child.addNote (makeSungNote (quarter, quarter), count / 4, true);

        state.PauseTiming();
        document.reset();
        state.ResumeTiming();
    }
    report (state);
}

void sizes (benchmark::internal::Benchmark* b)
{
    b->Arg (25000)->Arg (50000)->Arg (100000)->Unit (benchmark::kMillisecond)->Iterations (1)->Complexity (benchmark::oNLogN);
}
} // namespace

BENCHMARK (MoveAStack)->Apply (sizes);
BENCHMARK (UndoMovingAStack)->Apply (sizes);
BENCHMARK_CAPTURE (AddNotes, pasteBeforeTheHeldNotes, false)->Apply (sizes);
BENCHMARK_CAPTURE (AddNotes, oneAtATimeInTheMiddle, true)->Apply (sizes);
BENCHMARK (RemoveEveryOtherNote)->Apply (sizes);
BENCHMARK (UndoRemovalsAtOneIndex)->Apply (sizes);
BENCHMARK (AddEqualNotesAtOneIndex)->Apply (sizes);
