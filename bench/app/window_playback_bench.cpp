// The studio window while a 16-track project plays and the user edits: the real main component
// of a real application model in a window (so its paints are part of the load), a stand-in sound
// card pulling the model's player in real time on its own thread, and a note moved through its
// group's edit bracket every 100 ms for 10 s while the edited chunks render in the background.
//
// The message loop is turned here, one turn at a time, as the framework's own loop turns it; each
// turn (and each edit, which a user's gesture would run as one message) is one block of the
// message thread. The time reported is the longest block; the goal is under 16 ms (one frame).
// The busiest turn's processor time is the goal's measure on a loaded machine: "mostCpuMs" and
// "medianCpuMs" (of the median turn), and where the processor lends its counters the
// instructions of the busiest and the median turn ("mostInstructions", "medianInstructions"; -1
// without counters). Over the repetitions, the median of "mostCpuMs" is the figure to judge.
// "playheadStallMs" is the longest time the playhead stood still while playing, and
// "renderingSeconds"/"playedWhileRendering" the time chunks were rendering (sampled every 5 ms)
// and how far the playhead moved on meanwhile, in seconds of music.
#include "app/MainComponent.h"
#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationPaths.h"
#include "appmodel/ApplicationSettings.h"
#include "bench/support/calling_thread_cpu.h"
#include "bench/support/sung_project.h"
#include "model/NoteGroup.h"
#include "model/Project.h"
#include "model/Track.h"
#include "render/output/SharedAudioObjects.h"
#include "render/scheduling/PlaybackModel.h"
#include "render/scheduling/ProjectManager.h"
#include "tools/testing/XErrors.h"
#include "ui/toolkit/ApplicationTheme.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// The framework's own dispatch of one turn of the message loop on this platform (not in its
// headers): everything ready on the loop's descriptors, as its own dispatch loop runs it.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
constexpr int trackCount = 16;
constexpr int notesPerTrack = 120; // a quarter apart at 120 bpm: a minute of music
constexpr double runSeconds = 10.0;
constexpr double editIntervalMs = 100.0;
constexpr double renderingSampleMs = 5.0;
constexpr int deviceBlockSize = 512;
constexpr double deviceRate = 44100.0;

struct QuietDialogs : ApplicationDialogs
{
    void showWarning (const juce::String& title, const juce::String& text, std::function<void()>) override
    {
        std::fprintf (stderr, "%s: %s\n", title.toRawUTF8(), text.toRawUTF8());
    }
};

// A sound card of 512-sample callbacks at 44.1 kHz, paced by the clock, pulling the player from
// its own thread until destroyed.
class StandInSoundCard
{
public:
    explicit StandInSoundCard (juce::AudioSourcePlayer& p) : player (p)
    {
        player.prepareToPlay (deviceRate, deviceBlockSize); // as a device does before its first callback
        thread = std::thread ([this] { run(); });
    }
    ~StandInSoundCard()
    {
        running.store (false);
        thread.join();
    }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, deviceBlockSize);
        float* outputs[] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
        constexpr double periodMs = 1000.0 * deviceBlockSize / deviceRate;
        auto next = juce::Time::getMillisecondCounterHiRes();
        while (running.load())
        {
            player.audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, deviceBlockSize, {});
            next += periodMs;
            juce::Thread::sleep (juce::jmax (0, (int) (next - juce::Time::getMillisecondCounterHiRes())));
        }
    }

    juce::AudioSourcePlayer& player;
    std::atomic<bool> running { true };
    std::thread thread;
};

// The studio's theme, counting the window's paint passes and noting how many rectangles the
// largest region painted in one pass had: the window paints everything asked to be repainted
// since its last pass at once, clipped to that region, so a region of many small pieces makes
// every fill of the pass slower.
struct PaintCountingTheme : ApplicationTheme
{
    std::unique_ptr<juce::LowLevelGraphicsContext> createGraphicsContext (const juce::Image& image, juce::Point<int> origin,
                                                                         const juce::RectangleList<int>& region) override
    {
        ++paintPasses;
        mostRegionRectangles = std::max (mostRegionRectangles, region.getNumRectangles());
        for (const auto& r : region)
            paintedPixels += (int64_t) r.getWidth() * r.getHeight();
        return ApplicationTheme::createGraphicsContext (image, origin, region);
    }
    static inline int paintPasses = 0;
    static inline int64_t paintedPixels = 0;
    int mostRegionRectangles = 0;
};

// The studio's window content for its own model in a scratch application folder.
struct StudioWindow
{
    juce::TemporaryFile folder;
    ApplicationPaths::ScopedApplicationFolder scope { folder.getFile() };
    PaintCountingTheme theme;
    std::unique_ptr<ApplicationModel> model;
    std::unique_ptr<MainComponent> component;
    std::unique_ptr<juce::DocumentWindow> window;

    StudioWindow()
    {
        folder.getFile().createDirectory();
        ql::testing::tolerateXErrors();
        juce::LookAndFeel::setDefaultLookAndFeel (&theme);
        model = std::make_unique<ApplicationModel> (false);
        model->setDialogs (std::make_unique<QuietDialogs>());
        component = std::make_unique<MainComponent> (model.get());
        component->setSize (1280, 960);
        window = std::make_unique<juce::DocumentWindow> ("Quillora Studio", juce::Colours::black, 0, true);
        window->setContentNonOwned (component.get(), true);
        window->setVisible (true);
    }
    ~StudioWindow()
    {
        window.reset();
        component.reset();
        model.reset();
        ApplicationSettings::deleteInstance();
        SharedAudioObjects::deleteInstance();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        folder.getFile().deleteRecursively();
    }
};

// The instructions the message thread retires, counted by the processor: a measure of the work a
// turn does that other processes on the machine do not stretch. Unavailable (a virtual machine
// without counters, or no permission) it reads -1.
class InstructionCounter
{
public:
    static InstructionCounter& ofMessageThread()
    {
        static InstructionCounter counter;
        return counter;
    }
    ~InstructionCounter()
    {
        if (fd >= 0)
            close (fd);
    }
    double read() const
    {
        uint64_t count = 0;
        if (fd < 0 || ::read (fd, &count, sizeof (count)) != (ssize_t) sizeof (count))
            return -1.0;
        return (double) count;
    }

private:
    InstructionCounter()
    {
        perf_event_attr attributes {};
        attributes.type = PERF_TYPE_HARDWARE;
        attributes.size = sizeof (attributes);
        attributes.config = PERF_COUNT_HW_INSTRUCTIONS;
        attributes.exclude_hv = 1;
        // This thread (the message thread, which first asks) on whichever processor it runs.
        fd = (int) syscall (SYS_perf_event_open, &attributes, 0, -1, -1, 0);
        if (fd >= 0 && read() < 0.0)
        {
            close (fd);
            fd = -1;
        }
    }
    int fd = -1;
};

// One block of the message thread: its length, the processor time the thread spent in it, how
// often the thread gave the processor up in it (waiting on a lock or for input) or had it taken
// away (other threads or processes ran), and the window's paint passes in it: a long block with
// little processor time was not our work but the machine's.
struct Block
{
    double ms = 0.0, cpuMs = 0.0;
    double instructions = -1.0; // -1 without the processor's counters
    long waits = 0, preemptions = 0;
    int paintPasses = 0;
    double paintedPixels = 0.0;
    bool edit = false; // the user's edit rather than a turn of the loop
};

class BlockClock
{
public:
    BlockClock() { read (wall, cpu, waits, preemptions); }
    Block stop() const
    {
        const auto instructionsNow = InstructionCounter::ofMessageThread().read();
        double wallNow, cpuNow;
        long waitsNow, preemptionsNow;
        read (wallNow, cpuNow, waitsNow, preemptionsNow);
        return { wallNow - wall, cpuNow - cpu, instructions < 0.0 || instructionsNow < 0.0 ? -1.0 : instructionsNow - instructions,
                 waitsNow - waits, preemptionsNow - preemptions, PaintCountingTheme::paintPasses - paints,
                 (double) (PaintCountingTheme::paintedPixels - pixels) };
    }

private:
    static void read (double& wallMs, double& cpuMs, long& voluntary, long& involuntary)
    {
        wallMs = juce::Time::getMillisecondCounterHiRes();
        cpuMs = callingThreadCpuSeconds() * 1000.0;
        rusage usage {};
        getrusage (RUSAGE_THREAD, &usage);
        voluntary = usage.ru_nvcsw;
        involuntary = usage.ru_nivcsw;
    }

    double wall = 0.0, cpu = 0.0;
    long waits = 0, preemptions = 0;
    int paints = PaintCountingTheme::paintPasses;
    int64_t pixels = PaintCountingTheme::paintedPixels;
    double instructions = InstructionCounter::ofMessageThread().read();
};

// Every block of the message thread over a while, turning the loop as the framework does.
struct MessageLoopTurns
{
    std::vector<Block> blocks;

    void turnFor (double ms, const std::function<void (double now)>& betweenTurns = {})
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
        for (auto now = juce::Time::getMillisecondCounterHiRes(); now < end; now = juce::Time::getMillisecondCounterHiRes())
        {
            if (betweenTurns)
                betweenTurns (now);
            const BlockClock clock;
            if (juce::dispatchNextMessageOnSystemQueue (true))
                blocks.push_back (clock.stop());
            else
                juce::Thread::sleep (1);
        }
    }
    void timed (const std::function<void()>& f)
    {
        const BlockClock clock;
        f();
        blocks.push_back (clock.stop());
        blocks.back().edit = true;
    }
    double quantile (double q, double Block::* field = &Block::ms) const
    {
        if (blocks.empty())
            return 0.0;
        std::vector<double> sorted;
        for (const auto& b : blocks)
            sorted.push_back (b.*field);
        std::sort (sorted.begin(), sorted.end());
        return sorted[(size_t) std::min ((double) sorted.size() - 1.0, q * (double) sorted.size())];
    }
    Block longest (double Block::* field = &Block::ms) const
    {
        const auto found = std::max_element (blocks.begin(), blocks.end(), [field] (const Block& a, const Block& b) { return a.*field < b.*field; });
        return found != blocks.end() ? *found : Block {};
    }
};

// A user's edit of the note a little ahead of the playhead on one track: it moves up or down a
// tone and a 32nd later or earlier, so the chunk about to be played renders again.
void moveNoteAhead (ApplicationModel& model, int editNumber, double playheadSeconds)
{
    auto& project = *model.getProject();
    auto& group = project.getTrack (editNumber % trackCount)->mainGroup;
    const auto ahead = project.getTimeAxis().getBlickFromSeconds (playheadSeconds + 0.3);
    const auto upcoming = group.readNotesInRange (ahead, ahead + Blicks::perWhole);
    if (upcoming.empty())
        return;
    auto* note = group.getNote (upcoming.front().index);
    const auto direction = (editNumber / trackCount) % 2 == 0 ? 1 : -1;
    model.getUndoManager().beginNewTransaction();
    const auto noteIndex = group.getChildIndex (note);
    group.beginNoteEdit (noteIndex);
    note->pitch += 2 * direction;
    note->onset += direction * Blicks::perQuarter / 8;
    note->sendRepositionEvent();
    group.finishNoteEdit (noteIndex, -1, true);
}

double machineLoad()
{
    return juce::File ("/proc/loadavg").loadFileAsString().getDoubleValue();
}

void PlaybackWithAnEditEvery100ms (benchmark::State& state)
{
    for (auto _ : state)
    {
        StudioWindow studio;
        MessageLoopTurns settle;
        settle.turnFor (500); // the window shows and lays out
        auto& model = *studio.model;
        model.setProject (makeSungProject (trackCount, notesPerTrack, 44), false);
        settle.turnFor (100);

        StandInSoundCard soundCard (model.getAudioSourcePlayer());
        auto& playback = model.getPlaybackModel();
        playback.play (true, true);

        MessageLoopTurns turns;
        studio.theme.mostRegionRectangles = 0;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        auto nextEdit = start + editIntervalMs;
        int edits = 0;
        double lastPlayhead = playback.getPlayhead(), lastAdvance = start, longestStall = 0.0;
        double sampledAt = start, renderingSeconds = 0.0, playedWhileRendering = 0.0, sampledPlayhead = lastPlayhead;
        bool wasRendering = false;
        turns.turnFor (runSeconds * 1000.0, [&] (double now) {
            const auto playhead = playback.getPlayhead();
            if (playhead > lastPlayhead)
                lastAdvance = now;
            longestStall = std::max (longestStall, now - lastAdvance);
            lastPlayhead = playhead;
            if (now >= sampledAt + renderingSampleMs)
            {
                const auto rendering = model.getProjectManager()->countActiveJobs() > 0;
                if (rendering && wasRendering)
                {
                    renderingSeconds += (now - sampledAt) / 1000.0;
                    playedWhileRendering += playhead - sampledPlayhead;
                }
                wasRendering = rendering;
                sampledPlayhead = playhead;
                sampledAt = now;
            }
            if (now >= nextEdit)
            {
                turns.timed ([&] { moveNoteAhead (model, edits++, playhead); });
                nextEdit += editIntervalMs;
            }
        });
        const auto elapsedSeconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        const auto played = playback.getPlayhead();
        playback.stop();

        const auto longest = turns.longest();
        state.SetIterationTime (longest.ms / 1000.0);
        state.counters["longestCpuMs"] = longest.cpuMs;
        state.counters["longestWaits"] = (double) longest.waits;
        state.counters["longestPreemptions"] = (double) longest.preemptions;
        state.counters["longestPaintPasses"] = longest.paintPasses;
        const auto busiest = turns.longest (&Block::cpuMs);
        state.counters["mostCpuMs"] = busiest.cpuMs;
        state.counters["medianCpuMs"] = turns.quantile (0.5, &Block::cpuMs);
        state.counters["mostInstructions"] = turns.longest (&Block::instructions).instructions;
        state.counters["medianInstructions"] = turns.quantile (0.5, &Block::instructions);
        state.counters["mostCpuPaintPasses"] = busiest.paintPasses;
        state.counters["mostCpuWasEdit"] = busiest.edit ? 1.0 : 0.0;
        state.counters["mostCpuPaintedPixels"] = busiest.paintedPixels;
        state.counters["medianPaintedPixels"] = turns.quantile (0.5, &Block::paintedPixels);
        state.counters["p90PaintedPixels"] = turns.quantile (0.9, &Block::paintedPixels);
        state.counters["medianBlockMs"] = turns.quantile (0.5);
        state.counters["p99BlockMs"] = turns.quantile (0.99);
        state.counters["blocksOver16ms"] = (double) std::count_if (turns.blocks.begin(), turns.blocks.end(), [] (const Block& b) { return b.ms >= 16.0; });
        state.counters["edits"] = edits;
        state.counters["playedPerElapsed"] = played / elapsedSeconds;
        state.counters["playheadStallMs"] = longestStall;
        state.counters["renderingSeconds"] = renderingSeconds;
        state.counters["playedWhileRendering"] = playedWhileRendering;
        state.counters["mostRegionRectangles"] = studio.theme.mostRegionRectangles;
        state.counters["load1"] = machineLoad();
    }
}

double largest (const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::max_element (values.begin(), values.end());
}
} // namespace

BENCHMARK (PlaybackWithAnEditEvery100ms)
    ->Unit (benchmark::kMillisecond)
    ->Iterations (1)
    ->Repetitions (5)
    ->ComputeStatistics ("max", largest)
    ->UseManualTime();
