// One note's pitch edited in a group of 400, 4,000 and 50,000 notes (phrases of eight touching
// eighth notes with an eighth's rest between) shown in the arrangement's lanes, its events routed
// as the application routes them (one summary per change): the time from the edit until the
// lanes have laid out and measured the group's block, and the notes the block's measure counted.
#include "bench/arrangement/bench_lanes.h"
#include "model/NoteEventGatherer.h"
#include "model/Project.h"
#include "model/TopLevelMessageListener.h"
#include "model/Track.h"
#include "ui/arrangement/NoteRangeMeasure.h"
#include "ui/arrangement/TrackArrangeArea.h"
#include "ui/toolkit/ApplicationTheme.h"

#include <benchmark/benchmark.h>

#include <functional>

namespace
{
constexpr int64_t eighth = Blicks::perQuarter / 2;

// Hands the project's events to a receiver, the notes' own folded into one summary per change.
class NoteSummaryForwarder : public TopLevelMessageListener
{
public:
    using Receiver = std::function<void (const ObjectPath&, const juce::Message&)>;
    NoteSummaryForwarder (Project& p, Receiver r) : TopLevelMessageListener (0), project (p), receiver (std::move (r)) {}

    void handleMessage (ObjectPath path, const juce::Message& event) override
    {
        if (path.getNumLevels() == 0 || path.getIndex (-1) != project.getId())
            return;
        path.descend (1);
        if (! gatherer.gather (project, path, event))
            receiver (path, event);
    }

private:
    Project& project;
    Receiver receiver;
    NoteEventGatherer gatherer;
};

// One track whose group of notes the lanes show, the project's events routed to them.
struct LanesOfOneGroup : BenchLanes
{
    explicit LanesOfOneGroup (int notes)
    {
        auto& group = project->getTrack (0)->mainGroup;
        for (int i = 0; i < notes; ++i)
        {
            auto note = std::make_unique<Note> (nullptr);
            note->onset = ((i / 8) * 9 + i % 8) * eighth;
            note->duration = eighth;
            note->pitch = 60 + i % 5;
            group.insertNoteSorted (std::move (note));
        }
        root.model.setProject (project.get());
        root.model.getCoordinateSystem().setTimeLimits (0.0, (double) (notes * 2 + 8) * eighth);
        root.model.getCoordinateSystem().setWidth (1920.0);
        root.model.getCoordinateSystem().setTimeScale (20.0 / (double) Blicks::perQuarter);
        makeLanes (1920, 400);
        juce::Image image (juce::Image::ARGB, 1920, 400, true);
        juce::Graphics g (image);
        lanes->paintEntireComponent (g, true); // the block's preview has measured its notes
        forwarder = std::make_unique<NoteSummaryForwarder> (*project, [this] (const ObjectPath& path, const juce::Message& event) {
            root.model.handleMessageProject (path, event);
            lanes->handleMessageProject (path, event);
        });
    }
    std::unique_ptr<NoteSummaryForwarder> forwarder; // goes before the lanes it feeds
};

void BM_OneNotesPitchEditedInTheLanes (benchmark::State& state)
{
    LanesOfOneGroup lanes ((int) state.range (0));
    auto& group = lanes.project->getTrack (0)->mainGroup;
    const auto index = group.getNumNotes() / 2;
    const auto counted = NoteRangeMeasure::getNotesScanned();
    int step = 0;
    for (auto _ : state)
    {
        group.beginNoteEdit (index);
        auto& note = *group.getNote (index);
        note.pitch = 60 + (++step % 2); // inside the range: the block keeps its layout
        note.sendRepositionEvent();
        group.finishNoteEdit (index, -1, false);
    }
    state.counters["notes_counted"] = benchmark::Counter ((double) (NoteRangeMeasure::getNotesScanned() - counted), benchmark::Counter::kAvgIterations);
}
BENCHMARK (BM_OneNotesPitchEditedInTheLanes)->Arg (400)->Arg (4000)->Arg (50000)->Unit (benchmark::kMicrosecond);
} // namespace
