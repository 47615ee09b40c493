// The studio's main window with every listener of the real window attached, holding one track
// whose main group is one legato phrase of `count` notes. Shared by the benchmarks of edits of
// every note. Needs a display (run it under xvfb-run).
#pragma once

#include "app/MainWindow.h"
#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationPaths.h"
#include "appmodel/AutomaticPitchSession.h"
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

namespace phrase_studio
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
inline void dispatchPosted()
{
    for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

// Note i of the legato phrase the benchmarks edit.
inline std::unique_ptr<Note> phraseNote (int i)
{
    auto note = std::make_unique<Note>();
    note->onset = i * eighth;
    note->duration = eighth;
    note->pitch = 60 + i % 5;
    note->lyrics = "la";
    return note;
}

struct PhraseStudio
{
    juce::TemporaryFile folder;
    ApplicationPaths::ScopedApplicationFolder scope { folder.getFile() };
    ApplicationTheme theme;
    ApplicationModel* model = nullptr;
    juce::Component::SafePointer<MainWindow> window;

    explicit PhraseStudio (int count)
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

        for (int i = 0; i < count; ++i)
            group().addNote (phraseNote (i), -1, false);
        dispatchPosted();
    }
    ~PhraseStudio()
    {
        if (window != nullptr)
            MainWindow::endSession (window.getComponent());
        dispatchPosted();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        folder.getFile().deleteRecursively();
    }

    NoteGroup& group() { return model->getProject()->getTrack (0)->mainGroup; }
    void invoke (juce::CommandID command)
    {
        juce::ApplicationCommandTarget::InvocationInfo info (command);
        info.invocationMethod = juce::ApplicationCommandTarget::InvocationInfo::fromKeyPress;
        model->getCommandManager()->invoke (info, false);
        dispatchPosted();
    }
    int64_t instantNotes() { return model->getAutomaticPitch().getInstantModeProcessor()->getNumNotesAskedFor(); }
};

// Counters per iteration of the work the listeners did.
struct WorkCounters
{
    PhraseStudio& studio;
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
} // namespace phrase_studio
