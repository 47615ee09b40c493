#include "bench/arrangement/bench_lanes.h"
#include "model/Project.h"
#include "model/Track.h"
#include "ui/arrangement/PlayheadCursor.h"
#include "ui/arrangement/TrackArrangeArea.h"
#include "ui/toolkit/ApplicationTheme.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int64_t benchQuarter = Blicks::perQuarter;

// 64 tracks; with groups, 16 on each track (each of 2,000 sixteenth notes), one after another.
struct Arrangement : BenchLanes
{
    explicit Arrangement (bool withGroups)
    {
        for (int t = 0; t < 64; ++t)
            project->addTrack (std::make_unique<Track>(), -1, false);
        if (withGroups)
            for (int g = 0; g < 16; ++g)
            {
                auto group = std::make_unique<NoteGroup> ("g" + juce::String (g));
                for (int n = 0; n < 2000; ++n)
                {
                    auto note = std::make_unique<Note> (nullptr);
                    note->onset = n * benchQuarter / 4;
                    note->duration = benchQuarter / 4;
                    note->pitch = 48 + (n * 7) % 24;
                    group->insertNoteSorted (std::move (note));
                }
                auto* shared = project->getNoteGroup (project->addNoteGroup (std::move (group), -1, false));
                for (int t = 0; t < 64; ++t)
                {
                    auto reference = std::make_unique<NoteGroupReference> (shared, project->getTrack (t));
                    reference->blickOffset = g * 500 * benchQuarter;
                    project->getTrack (t)->appendGroupReference (std::move (reference));
                }
            }
        root.model.setProject (project.get());
        root.model.getCoordinateSystem().setTimeLimits (0.0, 10000.0 * benchQuarter);
        root.model.getCoordinateSystem().setWidth (1920.0);
        root.model.getCoordinateSystem().setTimeScale (2.0 / benchQuarter); // zoomed out: many groups in view
        rebuildLanes();
    }
    void rebuildLanes() { makeLanes (1920, 1000); }
};

void paint (TrackArrangeArea& lanes, juce::Image& image)
{
    juce::Graphics g (image);
    lanes.paintEntireComponent (g, true);
    benchmark::DoNotOptimize (image.getPixelAt (10, 10));
}

// The first paint after the lanes were built (as when a project opens), which measures the notes
// of every group in view; the lanes are built anew, untimed, before each.
void BM_FirstLanesPaint (benchmark::State& state)
{
    Arrangement arrangement (true);
    juce::Image image (juce::Image::ARGB, 1920, 1000, true);
    paint (*arrangement.lanes, image); // fonts and glyphs are shared by every arrangement
    for (auto _ : state)
    {
        state.PauseTiming();
        arrangement.rebuildLanes();
        state.ResumeTiming();
        paint (*arrangement.lanes, image);
    }
}

// The repaints that follow, with the notes measured, after a first one before the timing.
void paintLanesSteadily (benchmark::State& state, bool withGroups)
{
    Arrangement arrangement (withGroups);
    juce::Image image (juce::Image::ARGB, 1920, 1000, true);
    paint (*arrangement.lanes, image);
    for (auto _ : state)
        paint (*arrangement.lanes, image);
}

void BM_FullLanesRepaint (benchmark::State& state) { paintLanesSteadily (state, true); }
void BM_LanesGridAlone (benchmark::State& state) { paintLanesSteadily (state, false); }

// A playhead step repaints the cursor's old and new strips, seven pixels wide each, not the
// lanes; the cursor's component stays put.
void BM_PlayheadStepRepaintArea (benchmark::State& state)
{
    juce::Component parent;
    parent.setBounds (0, 0, 1920, 1000);
    PlayheadCursor playhead;
    parent.addAndMakeVisible (playhead);
    int x = 0;
    for (auto _ : state)
    {
        playhead.setPosition (x = (x + 1) % 1900, 0, 3, 1000);
        benchmark::DoNotOptimize (playhead.getCursorBounds());
    }
    state.counters["strip_px"] = playhead.getCursorBounds().getWidth();
}
} // namespace

BENCHMARK (BM_FirstLanesPaint)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FullLanesRepaint)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LanesGridAlone)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PlayheadStepRepaintArea);
