// Edits of every note of a large selection in the studio window, with every listener of the real
// window attached (piano roll, its rendered overlay, arrangement, instant mode, lyrics, render
// scheduling): an octave up as Ctrl+U does it, its undo and its redo, and one motion step of a
// drag of the whole selection. Each iteration is the edit plus the messages it posted (paints
// among them), as the user waits for them. One legato phrase of 1,000 / 2,000 / 10,000 notes.
// "overlayNotes" and "instantNotes" are the notes the overlay walked and instant mode asked to
// regenerate per edit, "barsPlaced" the note bars the piano roll placed. Needs a display (run it under xvfb-run).
#include "app/MainWindow.h"
#include "appmodel/ApplicationCommands.h"
#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationPaths.h"
#include "appmodel/ApplicationSettings.h"
#include "appmodel/AutomaticPitchSession.h"
#include "appmodel/BlickBasedEditorModel.h"
#include "editing/InstantModeProcessor.h"
#include "model/NoteGroup.h"
#include "model/Project.h"
#include "model/Track.h"
#include "tools/testing/XErrors.h"
#include "ui/toolkit/ApplicationTheme.h"
#include "ui/trackeditor/NoteBar.h"
#include "ui/trackeditor/PianoRollRenderedOverlay.h"

#include <benchmark/benchmark.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
constexpr int64_t eighth = Blicks::perQuarter / 2;
using MainWindow = QLStudioApplication::MainWindow;

struct QuietDialogs : ApplicationDialogs
{
    void showWarning (const juce::String& title, const juce::String& text, std::function<void()>) override
    {
        std::fprintf (stderr, "%s: %s\n", title.toRawUTF8(), text.toRawUTF8());
    }
};

// What a turn of the loop posted, and what that posted in turn, up to a bound (timers keep
// posting while something animates).
void dispatchPosted()
{
    for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

// The studio's main window with one track of `count` legato notes, every one selected.
struct SelectedStudio
{
    juce::TemporaryFile folder;
    ApplicationPaths::ScopedApplicationFolder scope { folder.getFile() };
    ApplicationTheme theme;
    ApplicationModel* model = nullptr;
    juce::Component::SafePointer<MainWindow> window;

    explicit SelectedStudio (int count)
    {
        folder.getFile().createDirectory();
        ql::testing::tolerateXErrors();
        juce::LookAndFeel::setDefaultLookAndFeel (&theme);
        static int nextSessionId = 300;
        model = ApplicationModel::getOrCreate (nextSessionId++);
        window = new MainWindow ("Quillora Studio Pro", model);
        model->setDialogs (std::make_unique<QuietDialogs>());
        if (model->getProject() == nullptr)
            model->newProject();
        dispatchPosted();

        auto& group = model->getProject()->getTrack (0)->mainGroup;
        for (int i = 0; i < count; ++i)
        {
            auto note = std::make_unique<Note>();
            note->onset = i * eighth;
            note->duration = eighth;
            note->pitch = 60 + i % 5;
            note->lyrics = "la";
            group.addNote (std::move (note), -1, false);
        }
        dispatchPosted();
        auto& selection = model->getBlickBasedEditorModel()->getSelection();
        for (int i = 0; i < count; ++i)
            selection.selectNote (group.getNote (i));
        model->getUndoManager().clearUndoHistory();
        dispatchPosted();
    }
    ~SelectedStudio()
    {
        if (window != nullptr)
            MainWindow::endSession (window.getComponent());
        dispatchPosted();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        folder.getFile().deleteRecursively();
    }

    void invoke (juce::CommandID command)
    {
        juce::ApplicationCommandTarget::InvocationInfo info (command);
        info.invocationMethod = juce::ApplicationCommandTarget::InvocationInfo::fromKeyPress;
        model->getCommandManager()->invoke (info, false);
        dispatchPosted();
    }
    TrackInnerSelectionState& selection() { return model->getBlickBasedEditorModel()->getSelection(); }
    int64_t instantNotes() { return model->getAutomaticPitch().getInstantModeProcessor()->getNumNotesAskedFor(); }
};

// Counters per iteration of the work the listeners did.
struct WorkCounters
{
    SelectedStudio& studio;
    uint64_t overlay = PianoRollRenderedOverlay::getNumNotesWalkedForRepaints();
    int64_t instant = studio.instantNotes();
    uint64_t bars = NoteBar::getNumBoundsUpdates();

    void report (benchmark::State& state)
    {
        const auto iterations = (double) std::max<int64_t> (1, state.iterations());
        state.counters["overlayNotes"] = (double) (PianoRollRenderedOverlay::getNumNotesWalkedForRepaints() - overlay) / iterations;
        state.counters["instantNotes"] = (double) (studio.instantNotes() - instant) / iterations;
        state.counters["barsPlaced"] = (double) (NoteBar::getNumBoundsUpdates() - bars) / iterations;
    }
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
