// Edits of every note of a large selection in the studio window, with every listener of the real
// window attached (piano roll, its rendered overlay, arrangement, instant mode, lyrics, render
// scheduling): an octave up as Ctrl+U does it, its undo and its redo, and one motion step of a
// drag of the whole selection. Each iteration is the edit plus the messages it posted (paints
// among them), as the user waits for them. One legato phrase of 1,000 / 2,000 / 10,000 notes.
// "overlayNotes" and "instantNotes" are the notes the overlay walked and instant mode asked to
// regenerate per edit, "barsPlaced" the note bars the piano roll placed. Needs a display (run it
// under xvfb-run).
#include "appmodel/ApplicationCommands.h"
#include "appmodel/BlickBasedEditorModel.h"
#include "bench/app/phrase_studio.h"

namespace
{
using namespace phrase_studio;

// The phrase with every note selected.
struct SelectedStudio : PhraseStudio
{
    explicit SelectedStudio (int count) : PhraseStudio (count)
    {
        for (int i = 0; i < count; ++i)
            selection().selectNote (group().getNote (i));
        model->getUndoManager().clearUndoHistory();
        dispatchPosted();
    }
    TrackInnerSelectionState& selection() { return model->getBlickBasedEditorModel()->getSelection(); }
};

void OctaveUp (benchmark::State& state)
{
    SelectedStudio studio ((int) state.range (0));
    WorkCounters work { studio };
    for (auto _ : state)
    {
        studio.invoke (ApplicationCommands::modifyOctaveUp);
        state.PauseTiming();
        studio.invoke (ApplicationCommands::modifyOctaveDown);
        state.ResumeTiming();
    }
    work.report (state);
}

void UndoOfOctaveUp (benchmark::State& state)
{
    SelectedStudio studio ((int) state.range (0));
    WorkCounters work { studio };
    for (auto _ : state)
    {
        state.PauseTiming();
        studio.invoke (ApplicationCommands::modifyOctaveUp);
        state.ResumeTiming();
        studio.invoke (ApplicationCommands::editUndo);
    }
    work.report (state);
}

void RedoOfOctaveUp (benchmark::State& state)
{
    SelectedStudio studio ((int) state.range (0));
    studio.invoke (ApplicationCommands::modifyOctaveUp);
    WorkCounters work { studio };
    for (auto _ : state)
    {
        state.PauseTiming();
        studio.invoke (ApplicationCommands::editUndo);
        state.ResumeTiming();
        studio.invoke (ApplicationCommands::editRedo);
    }
    work.report (state);
}

// One motion of a drag of every note by a beat, back and forth.
void DragStep (benchmark::State& state)
{
    SelectedStudio studio ((int) state.range (0));
    studio.selection().beginDrag();
    WorkCounters work { studio };
    bool ahead = false;
    for (auto _ : state)
    {
        ahead = ! ahead;
        studio.selection().moveDrag (ahead ? Blicks::perQuarter : 0, 0, nullptr);
        dispatchPosted();
    }
    work.report (state);
    studio.selection().finishEdits();
}
} // namespace

BENCHMARK (OctaveUp)->Arg (1000)->Arg (2000)->Arg (10000)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (UndoOfOctaveUp)->Arg (1000)->Arg (2000)->Arg (10000)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (RedoOfOctaveUp)->Arg (1000)->Arg (2000)->Arg (10000)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (DragStep)->Arg (1000)->Arg (2000)->Arg (10000)->Unit (benchmark::kMillisecond)->Iterations (10);
