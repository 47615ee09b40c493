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

#include <functional>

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

// Times the work on a document made for it, once per iteration: making the document and
// freeing it with its undo steps are not part of the work.
void timeOnDocument (benchmark::State& state, const std::function<std::unique_ptr<Document> (int)>& prepare,
                     const std::function<void (Document&, int)>& work)
{
    const auto count = (int) state.range (0);
    keepFreedMemoryMapped();
    for (auto _ : state)
    {
        state.PauseTiming();
        auto document = prepare (count);
        document->undoManager.beginNewTransaction();
        state.ResumeTiming();

        work (*document, count);

        state.PauseTiming();
        document.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed ((int64_t) state.iterations() * count);
    state.SetComplexityN (count);
}

// Notes one quarter apart, or half of them from the given quarter on.
std::unique_ptr<Document> spreadFrom (int count, int firstQuarter)
{
    auto document = std::make_unique<Document> ("bench");
    std::vector<std::unique_ptr<Note>> notes;
    for (int i = 0; i < count; ++i)
        notes.push_back (makeSungNote ((firstQuarter + i) * quarter, quarter));
    document->child.loadNotes (std::move (notes));
    return document;
}

void MoveAStack (benchmark::State& state)
{
    timeOnDocument (state, stackOf, [] (Document& document, int) { moveEveryNote (document.child); });
}

void UndoMovingAStack (benchmark::State& state)
{
    const auto movedStack = [] (int count) {
        auto document = stackOf (count);
        moveEveryNote (document->child);
        return document;
    };
    timeOnDocument (state, movedStack, [] (Document& document, int) { document.undoManager.undo(); });
}

// Half the notes held, the other half added at their sorted places: before all of them (a
// paste at the start), or one at a time into the middle of the group.
void AddNotes (benchmark::State& state, bool inTheMiddle)
{
    timeOnDocument (
        state, [] (int count) { return spreadFrom (count / 2, count); },
        [inTheMiddle] (Document& document, int count) {
            for (int i = 0; i < count / 2; ++i)
                document.child.addNote (inTheMiddle ? makeSungNote ((count + count / 4) * quarter + 1, quarter) : makeSungNote (i * quarter, quarter), -1, true);
        });
}

void RemoveEveryOtherNote (benchmark::State& state)
{
    timeOnDocument (state, [] (int count) { return spreadFrom (count, 0); },
                    [] (Document& document, int) {
                        for (int i = 0; i < document.child.getNumNotes(); ++i)
                            document.child.removeNote (i, true);
                    });
}

// A script's loop that removes the note at one index of a stack, half the stack over, one undo
// step per removal; the one undo of the loop puts every note back at that index.
void UndoRemovalsAtOneIndex (benchmark::State& state)
{
    const auto removedAtOneIndex = [] (int count) {
        auto document = stackOf (count);
        for (int i = 0; i < count / 2; ++i)
            document->child.removeNote (1, true);
        return document;
    };
    timeOnDocument (state, removedAtOneIndex, [] (Document& document, int) { document.undoManager.undo(); });
}

// Half a stack held, the other half added one at a time at the index in its middle.
void AddEqualNotesAtOneIndex (benchmark::State& state)
{
    timeOnDocument (state, [] (int count) { return stackOf (count / 2); },
                    [] (Document& document, int count) {
                        for (int i = 0; i < count / 2; ++i)
                            document.child.addNote (makeSungNote (quarter, quarter), count / 4, true);
                    });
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
