// Gestures on a sung selection in the studio window, in the setting users work in: sung by the
// synthetic AI and standard voices in turn, the lyrics processor and instant mode at work, and
// rendering that has gone on for a while before the gesture (jobs running, queued and done), as
// in a studio a user has lived in. The first track holds 10,000 / 25,000 / 50,000 notes, all
// selected (as Ctrl+A selects them), in each shape of song_shapes.h (legato phrases, phrases
// parted by short rests, by rests the voice skips, chords), either alone or with five more tracks
// of 4,000 notes of the same shape. Each iteration times one step of a gesture or one command,
// and everything it brings about on the message thread until the studio is idle again (what it
// posted, the input requests and reports of the jobs it restarted): the release of a drag of four
// motion steps, its undo and redo, Ctrl+U, Merge into Group and its undo, Delete with its undo and
// redo, Insert Lyrics (Ctrl+L) answered with "a i u e o" and Pattern Fill, or with the text the
// box opens with (every note keeps its lyric), and opening the project from its file over the
// one open (the studio then renders it afresh). What restores the notes between iterations, and
// what that brings about, is not timed. Besides the time, each reports the longest step the
// message thread took while timed (one message or the gesture's own call, in its own CPU time):
// how long input waited at worst, and how many of the jobs' input requests were answered while
// timed ("answers"). Benchmarks are named gesture/shape/tracks/notes.
// Needs a display (run it under xvfb-run).
#include "appmodel/ApplicationCommands.h"
#include "appmodel/BlickBasedEditorModel.h"
#include "bench/app/phrase_studio.h"
#include "bench/app/song_shapes.h"
#include "bench/support/calling_thread_cpu.h"
#include "formats/JsonReader.h"
#include "formats/QLPProjectFormat.h"
#include "render/runtimes/DatabaseManager.h"
#include "render/runtimes/DatabaseRuntimeManager.h"
#include "render/runtimes/tests/InstalledVoiceTestSupport.h"
#include "render/scheduling/GroupManager.h"
#include "ui/trackeditor/PianoRollNoteArea.h"

namespace
{
using namespace phrase_studio;
using C = ApplicationCommands;

using song_shapes::Shape;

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


// The tracks as an imported song brings them: the AI voice sings the first, and the two voices
// take the others in turn.
std::unique_ptr<Project> sungProject (Shape shape, int numTracks, int count)
{
    auto project = std::make_unique<Project>();
    for (int t = 1; t < numTracks; ++t)
        project->addTrack (std::make_unique<Track> (project.get()), -1, false);
    for (int t = 0; t < numTracks; ++t)
    {
        auto& track = *project->getTrack (t);
        track.mainRef.database.name = t % 2 == 0 ? "Nova" : "Aria";
        track.mainRef.database.version = "-1";
        track.mainGroup.loadNotes (song_shapes::notes (shape, t == 0 ? count : otherTrackNotes));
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
    SungStudio (Shape shape, int numTracks, int count) : PhraseStudio (0)
    {
        static InstalledVoices voices;
        auto box = std::make_unique<LyricsBoxAnswer>();
        lyricsBox = box.get();
        model->setDialogs (std::move (box));
        model->setProject (sungProject (shape, numTracks, count), true);
        dispatchPosted();
        renderForAWhile();
        selectAll();
    }
    ~SungStudio() { LRS::DatabaseRuntimeManager::getInstance().clear(); }

    // The first track's render scope, and how much of it is rendered.
    LRS::JobManager& firstTrackJobs() { return *model->getProjectManager()->getGroupManager (0, 0); }
    double renderedShare()
    {
        const auto chunks = firstTrackJobs().getRenderedChunks();
        return chunks.empty() ? 1.0 : (double) std::count (chunks.begin(), chunks.end(), true) / (double) chunks.size();
    }

    // The message loop run as the studio runs it, its jobs answered, until a tenth of the first
    // track is rendered or 20 s have gone: the state a user's studio is in when they edit.
    void renderForAWhile()
    {
        const auto until = juce::Time::getMillisecondCounterHiRes() + 20000.0;
        while (renderedShare() < 0.1 && juce::Time::getMillisecondCounterHiRes() < until)
            runLoopFor (100.0);
    }

    // Runs the message loop until the studio is idle again: a tenth of a second in which the
    // message thread worked for less than a tenth of it, or two minutes at most. What a gesture
    // posted, the requests and reports of the jobs it restarted and their answers come before.
    void settle()
    {
        if (! acted)
            return; // nothing done since the studio was last idle
        acted = false;
        constexpr double windowMs = 100.0, busyShare = 0.1, longestMs = 120000.0;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        for (;;)
        {
            const auto cpuBefore = callingThreadCpuSeconds();
            const auto windowEnd = runLoopFor (windowMs);
            if ((callingThreadCpuSeconds() - cpuBefore) * 1000.0 < windowMs * busyShare || windowEnd - start > longestMs)
                return;
        }
    }
    // Dispatches what arrives for the given time; the time it ended.
    double runLoopFor (double ms)
    {
        const auto until = juce::Time::getMillisecondCounterHiRes() + ms;
        for (;;)
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();
            if (now >= until)
                return now;
            if (! step ([] { return juce::dispatchNextMessageOnSystemQueue (true); }))
                juce::Thread::sleep (1);
        }
    }
    // Runs one step of the message thread (a message, or a gesture's own call), keeping the
    // longest while timed.
    template <typename Step>
    auto step (Step&& run) -> decltype (run())
    {
        const auto cpuBefore = callingThreadCpuSeconds();
        struct Measured
        {
            SungStudio& studio;
            double cpuBefore;
            ~Measured()
            {
                if (studio.timed)
                    studio.longestStepMs = std::max (studio.longestStepMs, (callingThreadCpuSeconds() - cpuBefore) * 1000.0);
            }
        } measured { *this, cpuBefore };
        return run();
    }
    // What the gesture's own call posted, each message a step.
    void dispatchPostedSteps()
    {
        for (int i = 0; i < 10000 && step ([] { return juce::dispatchNextMessageOnSystemQueue (true); }); ++i)
        {
        }
    }

    void invoke (juce::CommandID command)
    {
        acted = true;
        step ([&] {
            juce::ApplicationCommandTarget::InvocationInfo info (command);
            info.invocationMethod = juce::ApplicationCommandTarget::InvocationInfo::fromKeyPress;
            model->getCommandManager()->invoke (info, false);
        });
        dispatchPostedSteps();
    }

    // The project written to a file of its own once, as the user saved it, and opened from it over
    // the one open, as File > Open does.
    void openFromItsFile()
    {
        if (! savedProject.existsAsFile())
        {
            QLPProjectFormat format;
            if (! ProjectFormat::saveProjectAs (format, *model->getProject(), savedProject))
                std::fprintf (stderr, "The project was not saved: %s\n", format.error.toRawUTF8());
        }
        acted = true;
        step ([&] { model->openProject (savedProject.getFullPathName()); });
        dispatchPostedSteps();
    }

    TrackInnerSelectionState& selection() { return model->getBlickBasedEditorModel()->getSelection(); }
    void selectAll()
    {
        acted = true;
        selection().clearAll (true);
        for (int i = 0; i < group().getNumNotes(); ++i)
            selection().selectNote (group().getNote (i));
        model->getUndoManager().beginNewTransaction();
        dispatchPostedSteps();
    }
    // Four motion steps of a drag of the whole selection, a beat further each.
    void dragSteps()
    {
        acted = true;
        model->getUndoManager().beginNewTransaction();
        selection().beginDrag();
        for (int motion = 1; motion <= 4; ++motion)
        {
            selection().moveDrag (motion * Blicks::perQuarter / 4, 0, nullptr);
            dispatchPostedSteps();
        }
    }
    void release()
    {
        acted = true;
        step ([&] { selection().finishEdits(); });
        dispatchPostedSteps();
    }
    // As the track editor deletes the selection (Delete goes to the view that has the focus).
    void deleteSelection()
    {
        acted = true;
        step ([&] {
            group().newUndoRecord();
            selection().deleteSelection();
        });
        dispatchPostedSteps();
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
    bool acted = false; // since the studio was last idle
    bool timed = false; // between a resume of the timing and its pause
    double longestStepMs = 0.0; // of the timed steps
    uint64_t answersWhenTimed = 0, timedAnswers = 0; // the jobs' requests answered
    void startTiming()
    {
        timed = true;
        answersWhenTimed = LRS::GroupManager::getNumAnswersGiven();
    }
    void stopTiming()
    {
        if (timed)
            timedAnswers += LRS::GroupManager::getNumAnswersGiven() - answersWhenTimed;
        timed = false;
    }
    juce::File savedProject = folder.getFile().getChildFile ("song.qlp");
};

// Starts and stops the benchmark's timing around what a gesture waits for, each part ending
// once the studio is idle again; a warm-up pass has no timing to stop.
struct GestureClock
{
    SungStudio& studio;
    benchmark::State* state = nullptr;
    void pause() const
    {
        studio.settle();
        studio.stopTiming();
        if (state != nullptr)
            state->PauseTiming();
    }
    void resume() const
    {
        studio.settle();
        if (state != nullptr)
        {
            studio.startTiming();
            state->ResumeTiming();
        }
    }
};

using Gesture = void (*) (SungStudio&, const GestureClock&);

// What the note route's receivers did per iteration, the untimed restoring step included: shows
// that the processors are at work (the lyrics processor's entries, the notes instant mode asked
// for) and how many events a gesture sends them. Opening a project reaches them by no event (each
// is handed the new project), so the work that does is counted apart: the note bars the piano
// roll made or took off ("bar steps") and the key names the file's reading took to the
// framework's pool ("names pooled").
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
        state.counters["bar steps"] = (double) (PianoRollNoteArea::getNumBarSteps() - barStepsBefore) / iterations;
        state.counters["names pooled"] = (double) (JsonReader::getNumNamesPooled() - namesPooledBefore) / iterations;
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
    uint64_t barStepsBefore = PianoRollNoteArea::getNumBarSteps();
    uint64_t namesPooledBefore = JsonReader::getNumNamesPooled();
};

void run (benchmark::State& state, Gesture gesture, Shape shape, int numTracks)
{
    SungStudio studio (shape, numTracks, (int) state.range (0));
    // One pass untimed first: the first gesture on a new studio also pays for what is made once
    // (pages of the heap touched for the first time, caches filled), which would otherwise land
    // in the first repetition and make the sizes' ratios say more about the run than the program.
    gesture (studio, GestureClock { studio });
    const RouteWork work (studio.model->getProjectRoute());
    const GestureClock clock { studio, &state };
    const auto renderedBefore = studio.renderedShare();
    const auto jobsBefore = studio.firstTrackJobs().countActiveJobs();
    studio.startTiming(); // a gesture that starts timed
    studio.longestStepMs = 0.0;
    for (auto _ : state)
        gesture (studio, clock);
    studio.stopTiming();
    work.report (state);
    state.counters["longest step ms"] = studio.longestStepMs;
    state.counters["answers"] = (double) studio.timedAnswers / (double) std::max<int64_t> (1, state.iterations());
    state.counters["rendered share"] = renderedBefore;
    state.counters["first track jobs"] = jobsBefore;
}

void ReleaseOfDrag (SungStudio& studio, const GestureClock& s)
{
    s.pause();
    studio.dragSteps();
    s.resume();
    studio.release();
    s.pause();
    studio.invoke (C::editUndo);
    s.resume();
}

void UndoOfDrag (SungStudio& studio, const GestureClock& s)
{
    s.pause();
    studio.dragSteps();
    studio.release();
    s.resume();
    studio.invoke (C::editUndo);
    studio.settle(); // the timed part ends when the studio is idle again, as after a pause
}

void RedoOfDrag (SungStudio& studio, const GestureClock& s)
{
    s.pause();
    studio.dragSteps();
    studio.release();
    studio.invoke (C::editUndo);
    s.resume();
    studio.invoke (C::editRedo);
    s.pause();
    studio.invoke (C::editUndo);
    s.resume();
}

void OctaveUp (SungStudio& studio, const GestureClock& s)
{
    studio.invoke (C::modifyOctaveUp);
    s.pause();
    studio.invoke (C::editUndo);
    s.resume();
}

void MergeIntoGroup (SungStudio& studio, const GestureClock& s)
{
    studio.invoke (C::modifyMergeIntoGroup);
    s.pause();
    studio.invoke (C::editUndo);
    studio.selectAll();
    s.resume();
}

void UndoOfMerge (SungStudio& studio, const GestureClock& s)
{
    s.pause();
    studio.invoke (C::modifyMergeIntoGroup);
    s.resume();
    studio.invoke (C::editUndo);
    s.pause();
    studio.selectAll();
    s.resume();
}

void Delete (SungStudio& studio, const GestureClock& s)
{
    studio.deleteSelection();
    s.pause();
    studio.invoke (C::editUndo);
    studio.selectAll();
    s.resume();
}

void UndoOfDelete (SungStudio& studio, const GestureClock& s)
{
    s.pause();
    studio.deleteSelection();
    s.resume();
    studio.invoke (C::editUndo);
    s.pause();
    studio.selectAll();
    s.resume();
}

void RedoOfDelete (SungStudio& studio, const GestureClock& s)
{
    s.pause();
    studio.deleteSelection();
    studio.invoke (C::editUndo);
    s.resume();
    studio.invoke (C::editRedo);
    s.pause();
    studio.invoke (C::editUndo);
    studio.selectAll();
    s.resume();
}

void InsertLyrics (SungStudio& studio, const GestureClock& s)
{
    studio.insertLyrics ("a i u e o", true, false);
    s.pause();
    studio.invoke (C::editUndo);
    s.resume();
}

void InsertLyricsAsFilled (SungStudio& studio, const GestureClock& s)
{
    studio.insertLyrics ({}, false, true);
    s.pause();
    studio.invoke (C::editUndo);
    s.resume();
}

void Open (SungStudio& studio, const GestureClock&)
{
    studio.openFromItsFile();
    studio.settle(); // the timed part ends when the studio is idle again
}
} // namespace

// Timed on a machine shared with other work: the median of five runs of three iterations each.
// The CPU column is the message thread's own time, which other processes' load disturbs least.
const int registered = [] {
    const std::pair<const char*, Gesture> gestures[] = {
        { "ReleaseOfDrag", ReleaseOfDrag }, { "UndoOfDrag", UndoOfDrag }, { "RedoOfDrag", RedoOfDrag },
        { "OctaveUp", OctaveUp }, { "MergeIntoGroup", MergeIntoGroup }, { "UndoOfMerge", UndoOfMerge },
        { "Delete", Delete }, { "UndoOfDelete", UndoOfDelete }, { "RedoOfDelete", RedoOfDelete },
        { "InsertLyrics", InsertLyrics }, { "InsertLyricsAsFilled", InsertLyricsAsFilled }, { "Open", Open },
    };
    for (const auto& [name, gesture] : gestures)
        for (const auto shape : song_shapes::allShapes)
            for (const auto numTracks : { 1, 6 })
            {
                const auto fullName = std::string (name) + "/" + song_shapes::nameOf (shape) + "/" + (numTracks == 1 ? "oneTrack" : "sixTracks");
                benchmark::RegisterBenchmark (fullName.c_str(), [gesture = gesture, shape, numTracks] (benchmark::State& state) {
                    run (state, gesture, shape, numTracks);
                })
                    ->Arg (10000)
                    ->Arg (25000)
                    ->Arg (50000)
                    ->Unit (benchmark::kMillisecond)
                    ->Iterations (3)
                    ->Repetitions (5)
                    ->ReportAggregatesOnly (true)
                    ->UseRealTime();
            }
    return 0;
}();
