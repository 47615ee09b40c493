// Gestures on a sung selection in the studio window, in the setting users work in: six tracks
// sung by the synthetic AI and standard voices in turn, rendering in the background, the lyrics
// processor and instant mode at work. Every track holds a song-shaped score (phrases and rests,
// detached notes, a syllable of its own on each note); the first one 10,000 / 25,000 / 50,000
// notes, all selected (as Ctrl+A selects them). Each iteration times one step of a gesture or one
// command and what it posted, as the user waits for them: the release of a drag of four motion
// steps, its undo and redo, Ctrl+U, Merge into Group and its undo, Delete with its undo and redo,
// and Insert Lyrics (Ctrl+L) answered with "a i u e o" and Pattern Fill, or with the text the box
// opens with (every note keeps its lyric). What restores the notes between iterations is not
// timed. Needs a display (run it under xvfb-run).
#include "appmodel/ApplicationCommands.h"
#include "appmodel/BlickBasedEditorModel.h"
#include "bench/app/phrase_studio.h"
#include "model/tests/SongScore.h"
#include "render/runtimes/DatabaseManager.h"
#include "render/runtimes/DatabaseRuntimeManager.h"
#include "render/runtimes/tests/InstalledVoiceTestSupport.h"

namespace
{
using namespace phrase_studio;
using C = ApplicationCommands;

constexpr int numTracks = 6;
constexpr int otherTrackNotes = 4000;

// The two synthetic voices, installed for the whole run.
struct InstalledVoices
{
    InstalledVoices()
    {
        namespace test = installed_voice_test;
        folder.write ("nova/v.qlv", test::singingAIVoice (test::identity ("Nova", "1")));
        folder.write ("aria/v.qlv", test::singingStandardVoice (test::identity ("Aria", "1")));
        DatabaseManager::getInstance()->setDatabasesFolder (folder.getFile());
    }
    installed_voice_test::TemporaryFolder folder;
};


// Six tracks as an imported song brings them: the AI voice sings the first, and the two voices
// take the others in turn.
std::unique_ptr<Project> sungProject (int count)
{
    auto project = std::make_unique<Project>();
    for (int t = 1; t < numTracks; ++t)
        project->addTrack (std::make_unique<Track> (project.get()), -1, false);
    for (int t = 0; t < numTracks; ++t)
    {
        auto& track = *project->getTrack (t);
        track.mainRef.database.name = t % 2 == 0 ? "Nova" : "Aria";
        track.mainRef.database.version = "-1";
        track.mainGroup.loadNotes (song_score::notes (t == 0 ? count : otherTrackNotes));
    }
    return project;
}

// Answers the Insert Lyrics box as the user does: with a text and Pattern Fill, or with OK on the
// text the box opens with.
struct LyricsBoxAnswer : QuietDialogs
{
    void insertLyricsDialog (const juce::String& initialText, std::function<void (LyricsInsertionOptions)> onAnswer) override
    {
        onAnswer ({ keepTheBoxText ? initialText : text, patternFill, false });
    }
    juce::String text;
    bool patternFill = false, keepTheBoxText = false;
};

struct SungStudio : PhraseStudio
{
    explicit SungStudio (int count) : PhraseStudio (0)
    {
        static InstalledVoices voices;
        auto box = std::make_unique<LyricsBoxAnswer>();
        lyricsBox = box.get();
        model->setDialogs (std::move (box));
        model->setProject (sungProject (count), true);
        dispatchPosted();
        selectAll();
    }
    ~SungStudio() { LRS::DatabaseRuntimeManager::getInstance().clear(); }

    TrackInnerSelectionState& selection() { return model->getBlickBasedEditorModel()->getSelection(); }
    void selectAll()
    {
        selection().clearAll (true);
        for (int i = 0; i < group().getNumNotes(); ++i)
            selection().selectNote (group().getNote (i));
        model->getUndoManager().beginNewTransaction();
        dispatchPosted();
    }
    // Four motion steps of a drag of the whole selection, a beat further each.
    void dragSteps()
    {
        model->getUndoManager().beginNewTransaction();
        selection().beginDrag();
        for (int step = 1; step <= 4; ++step)
        {
            selection().moveDrag (step * Blicks::perQuarter / 4, 0, nullptr);
            dispatchPosted();
        }
    }
    void release()
    {
        selection().finishEdits();
        dispatchPosted();
    }
    // As the track editor deletes the selection (Delete goes to the view that has the focus).
    void deleteSelection()
    {
        group().newUndoRecord();
        selection().deleteSelection();
        dispatchPosted();
    }
    // Ctrl+L, answered as the box's settings say.
    void insertLyrics (const juce::String& text, bool patternFill, bool keepTheBoxText)
    {
        lyricsBox->text = text;
        lyricsBox->patternFill = patternFill;
        lyricsBox->keepTheBoxText = keepTheBoxText;
        invoke (C::modifyInsertLyrics);
    }

    LyricsBoxAnswer* lyricsBox = nullptr;
};

// Starts and stops the benchmark's timing around what a gesture waits for; a warm-up pass has
// no timing to stop.
struct GestureClock
{
    benchmark::State* state = nullptr;
    void pause() const
    {
        if (state != nullptr)
            state->PauseTiming();
    }
    void resume() const
    {
        if (state != nullptr)
            state->ResumeTiming();
    }
};

using Gesture = void (*) (SungStudio&, const GestureClock&);

// What the note route's receivers did per iteration, the untimed restoring step included: shows
// that the processors are at work (the lyrics processor's entries, the notes instant mode asked
// for) and how many events a gesture sends them.
struct RouteWork
{
    explicit RouteWork (const EventRoute& r) : route (r), before (totals()) {}

    std::vector<uint64_t> totals() const
    {
        std::vector<uint64_t> result;
        for (const auto& receiver : route.getReceivers())
            result.push_back (receiver.work ? receiver.work() : receiver.deliveries);
        return result;
    }
    void report (benchmark::State& state) const
    {
        const auto iterations = (double) std::max<int64_t> (1, state.iterations());
        const auto after = totals();
        const auto& receivers = route.getReceivers();
        for (size_t i = 0; i < receivers.size() && i < before.size(); ++i)
            if (receivers[i].work)
                state.counters[receivers[i].name] = (double) (after[i] - before[i]) / iterations;
        if (! receivers.empty())
            state.counters["route events"] = (double) (receivers.back().deliveries - deliveriesBefore) / iterations;
    }

    const EventRoute& route;
    std::vector<uint64_t> before;
    uint64_t deliveriesBefore = route.getReceivers().empty() ? 0 : route.getReceivers().back().deliveries;
};

void run (benchmark::State& state, Gesture gesture)
{
    SungStudio studio ((int) state.range (0));
    // One pass untimed first: the first gesture on a new studio also pays for what is made once
    // (pages of the heap touched for the first time, caches filled), which would otherwise land
    // in the first repetition and make the sizes' ratios say more about the run than the program.
    gesture (studio, GestureClock {});
    const RouteWork work (studio.model->getProjectRoute());
    const GestureClock clock { &state };
    for (auto _ : state)
        gesture (studio, clock);
    work.report (state);
}

void ReleaseOfDrag (benchmark::State& state)
{
    run (state, [] (SungStudio& studio, const GestureClock& s) {
        s.pause();
        studio.dragSteps();
        s.resume();
        studio.release();
        s.pause();
        studio.invoke (C::editUndo);
        s.resume();
    });
}

void UndoOfDrag (benchmark::State& state)
{
    run (state, [] (SungStudio& studio, const GestureClock& s) {
        s.pause();
        studio.dragSteps();
        studio.release();
        s.resume();
        studio.invoke (C::editUndo);
    });
}

void RedoOfDrag (benchmark::State& state)
{
    run (state, [] (SungStudio& studio, const GestureClock& s) {
        s.pause();
        studio.dragSteps();
        studio.release();
        studio.invoke (C::editUndo);
        s.resume();
        studio.invoke (C::editRedo);
        s.pause();
        studio.invoke (C::editUndo);
        s.resume();
    });
}

void OctaveUp (benchmark::State& state)
{
    run (state, [] (SungStudio& studio, const GestureClock& s) {
        studio.invoke (C::modifyOctaveUp);
        s.pause();
        studio.invoke (C::editUndo);
        s.resume();
    });
}

void MergeIntoGroup (benchmark::State& state)
{
    run (state, [] (SungStudio& studio, const GestureClock& s) {
        studio.invoke (C::modifyMergeIntoGroup);
        s.pause();
        studio.invoke (C::editUndo);
        studio.selectAll();
        s.resume();
    });
}

void UndoOfMerge (benchmark::State& state)
{
    run (state, [] (SungStudio& studio, const GestureClock& s) {
        s.pause();
        studio.invoke (C::modifyMergeIntoGroup);
        s.resume();
        studio.invoke (C::editUndo);
        s.pause();
        studio.selectAll();
        s.resume();
    });
}

void Delete (benchmark::State& state)
{
    run (state, [] (SungStudio& studio, const GestureClock& s) {
        studio.deleteSelection();
        s.pause();
        studio.invoke (C::editUndo);
        studio.selectAll();
        s.resume();
    });
}

void UndoOfDelete (benchmark::State& state)
{
    run (state, [] (SungStudio& studio, const GestureClock& s) {
        s.pause();
        studio.deleteSelection();
        s.resume();
        studio.invoke (C::editUndo);
        s.pause();
        studio.selectAll();
        s.resume();
    });
}

void RedoOfDelete (benchmark::State& state)
{
    run (state, [] (SungStudio& studio, const GestureClock& s) {
        s.pause();
        studio.deleteSelection();
        studio.invoke (C::editUndo);
        s.resume();
        studio.invoke (C::editRedo);
        s.pause();
        studio.invoke (C::editUndo);
        studio.selectAll();
        s.resume();
    });
}

void InsertLyrics (benchmark::State& state)
{
    run (state, [] (SungStudio& studio, const GestureClock& s) {
        studio.insertLyrics ("a i u e o", true, false);
        s.pause();
        studio.invoke (C::editUndo);
        s.resume();
    });
}

void InsertLyricsAsFilled (benchmark::State& state)
{
    run (state, [] (SungStudio& studio, const GestureClock& s) {
        studio.insertLyrics ({}, false, true);
        s.pause();
        studio.invoke (C::editUndo);
        s.resume();
    });
}
} // namespace

// Timed on a machine shared with other work: the median of five runs of three iterations each.
// The CPU column is the message thread's own time, which other processes' load disturbs least.
#define QL_SUNG_GESTURE(name)                                                                                                       \
    BENCHMARK (name)                                                                                                                \
        ->Arg (10000)                                                                                                               \
        ->Arg (25000)                                                                                                               \
        ->Arg (50000)                                                                                                               \
        ->Unit (benchmark::kMillisecond)                                                                                            \
        ->Iterations (3)                                                                                                            \
        ->Repetitions (5)                                                                                                           \
        ->ReportAggregatesOnly (true)                                                                                               \
        ->UseRealTime()
QL_SUNG_GESTURE (ReleaseOfDrag);
QL_SUNG_GESTURE (UndoOfDrag);
QL_SUNG_GESTURE (RedoOfDrag);
QL_SUNG_GESTURE (OctaveUp);
QL_SUNG_GESTURE (MergeIntoGroup);
QL_SUNG_GESTURE (UndoOfMerge);
QL_SUNG_GESTURE (Delete);
QL_SUNG_GESTURE (UndoOfDelete);
QL_SUNG_GESTURE (RedoOfDelete);
QL_SUNG_GESTURE (InsertLyrics);
QL_SUNG_GESTURE (InsertLyricsAsFilled);
