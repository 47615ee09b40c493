// The studio window playing a 16-track project through a device-less output while a note is
// edited every 100 ms for 10 s, as the piano roll edits it: the longest single message the
// message thread handled meanwhile (the reported time, and "longestBlockMs", an edit included;
// "longestEditMs" the longest edit alone) and how far the playhead advanced ("playheadSeconds";
// 10 would be every block in time), while the render system renders the chunks each edit
// invalidates; beside it "fullRepaintMs", the longest of five repaints of the whole window into
// an image. "longestBlockCpuMs" is the processor time the message thread spent in the longest
// block, "mostCpuOfABlockMs" the most any message took: on a busy machine a block is longer than
// its work while the render threads hold the cores. Run it under an X server (xvfb-run).
#include "app/MainWindow.h"
#include "app/SilentAudioDevice.h"
#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationPaths.h"
#include "appmodel/ApplicationSettings.h"
#include "bench/support/sung_project.h"
#include "model/Note.h"
#include "model/NoteGroup.h"
#include "model/Project.h"
#include "model/Track.h"
#include "render/output/SharedAudioObjects.h"
#include "tools/testing/XErrors.h"
#include "ui/toolkit/ApplicationTheme.h"

#include <benchmark/benchmark.h>

#include <ctime>

// The framework's own dispatch of one pending message on this platform (not in its headers);
// timing each call gives the length of every single block of the message thread.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
// The processor time of the calling thread: what a block spent working, not waiting for a core.
double threadCpuMs()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
}

constexpr int numTracks = 16;
constexpr int notesPerTrack = 400;
constexpr int editIntervalMs = 100;
constexpr int playMs = 10000;

void PlaybackWithEdits (benchmark::State& state)
{
    ql::testing::tolerateXErrors();
    juce::TemporaryFile folder;
    folder.getFile().createDirectory();
    const ApplicationPaths::ScopedApplicationFolder scope (folder.getFile());
    ApplicationTheme theme;
    theme.applyAsDefault();
    auto* model = ApplicationModel::getOrCreate (0);
    auto* window = new QLStudioApplication::MainWindow ("Quillora Studio Pro", model);
    model->setProject (makeSungProject (numTracks, notesPerTrack, 11), false);

    // A benchmark skipped with an error runs no iteration.
    if (const auto error = SilentAudioDeviceType::openIn (model->getAudioDeviceManager()); error.isNotEmpty())
        state.SkipWithError (error.toRawUTF8());

    // The window settles on the new project (its views, first paint, render start) before the
    // measurement.
    for (const auto settled = juce::Time::getMillisecondCounterHiRes() + 2000; juce::Time::getMillisecondCounterHiRes() < settled;)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);

    juce::Random random (3);
    double longest = 0.0, advance = 0.0, longestEdit = 0.0, fullRepaint = 0.0, longestCpu = 0.0, longestCpuAny = 0.0;
    int edits = 0;
    for (auto _ : state)
    {
        model->getPlaybackModel().play (true, true);
        const auto startPlayhead = model->getPlaybackModel().getPlayhead();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        auto nextEdit = start + editIntervalMs;
        for (auto now = start; now < start + playMs; now = juce::Time::getMillisecondCounterHiRes())
        {
            if (now >= nextEdit)
            {
                // One note near the playhead changes pitch, inside its group's edit bracket; the
                // edit is a block of the message thread too.
                auto& group = model->getProject()->getTrack (random.nextInt (numTracks))->mainGroup;
                const auto index = juce::jlimit (0, notesPerTrack - 1, (int) ((now - start) / 500.0) + 4);
                model->getProject()->newUndoRecord();
                group.beginNoteEdit (index);
                group.getNote (index)->pitch += random.nextBool() ? 1 : -1;
                group.finishNoteEdit (index, -1, true);
                longest = std::max (longest, juce::Time::getMillisecondCounterHiRes() - now);
                longestEdit = std::max (longestEdit, juce::Time::getMillisecondCounterHiRes() - now);
                ++edits;
                nextEdit += editIntervalMs;
            }
            const auto before = juce::Time::getMillisecondCounterHiRes();
            const auto cpuBefore = threadCpuMs();
            if (juce::dispatchNextMessageOnSystemQueue (true))
            {
                const auto ms = juce::Time::getMillisecondCounterHiRes() - before;
                if (ms > longest)
                    longestCpu = threadCpuMs() - cpuBefore;
                longest = std::max (longest, ms);
                longestCpuAny = std::max (longestCpuAny, threadCpuMs() - cpuBefore);
            }
            else
                juce::Thread::sleep (1);
        }
        advance = model->getPlaybackModel().getPlayhead() - startPlayhead;
        // What one whole repaint of the window costs, beside the blocks.
        for (int i = 0; i < 5; ++i)
        {
            const auto before = juce::Time::getMillisecondCounterHiRes();
            juce::Image image (juce::Image::ARGB, window->getWidth(), window->getHeight(), true);
            juce::Graphics g (image);
            window->paintEntireComponent (g, false);
            fullRepaint = std::max (fullRepaint, juce::Time::getMillisecondCounterHiRes() - before);
        }
        model->getPlaybackModel().stop();
        state.SetIterationTime (longest / 1000.0);
    }
    state.counters["longestBlockMs"] = longest;
    state.counters["playheadSeconds"] = advance;
    state.counters["edits"] = edits;
    state.counters["longestEditMs"] = longestEdit;
    state.counters["fullRepaintMs"] = fullRepaint;
    state.counters["longestBlockCpuMs"] = longestCpu;
    state.counters["mostCpuOfABlockMs"] = longestCpuAny;

    QLStudioApplication::MainWindow::endSession (window);
    ApplicationSettings::deleteInstance();
    SharedAudioObjects::deleteInstance();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    folder.getFile().deleteRecursively();
}
} // namespace

BENCHMARK (PlaybackWithEdits)->Unit (benchmark::kMillisecond)->Iterations (1)->UseManualTime();
