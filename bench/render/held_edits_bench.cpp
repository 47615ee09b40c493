// One note's lyric edited in a group of 400, 4,000 and 50,000 notes (phrases of eight touching
// eighth notes with an eighth's rest between), through the render manager as the application
// routes it (one summary per change): the message thread's time from the edit until the stretch
// to render again is flagged, and the render manager's work counter per edit. No render thread
// runs, so that the time is the scheduling's own and the group need not be rendered first.
#include "model/Blicks.h"
#include "model/NoteGroup.h"
#include "model/Project.h"
#include "model/Track.h"
#include "render/scheduling/GroupManager.h"
#include "render/scheduling/ProjectManager.h"
#include "render/scheduling/tests/ModelEventForwarder.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int64_t eighth = Blicks::perQuarter / 2;
const LRS::OutputBuffer::Format format { 0, 11025, 44100, 2 };

void BM_OneLyricEditedThroughRenderScheduling (benchmark::State& state)
{
    auto project = std::make_unique<Project>();
    auto& group = project->getTrack (0)->mainGroup;
    for (int i = 0; i < (int) state.range (0); ++i)
    {
        auto note = std::make_unique<Note>();
        note->onset = ((i / 8) * 9 + i % 8) * eighth;
        note->duration = eighth;
        note->pitch = 60 + i % 5;
        note->lyrics = "la";
        group.insertNoteSorted (std::move (note));
    }
    LRS::Scheduler scheduler (0);
    LRS::ProjectManager manager (&scheduler, *project, format);
    ModelEventForwarder forwarder (*project, manager);

    const auto index = group.getNumNotes() / 2;
    const auto work = LRS::GroupManager::getNoteEventWork();
    int step = 0;
    for (auto _ : state)
    {
        group.beginNoteEdit (index);
        auto& note = *group.getNote (index);
        note.lyrics = ++step % 2 == 0 ? "la" : "li";
        note.sendLyricsEditEvent();
        group.finishNoteEdit (index, -1, false);
    }
    state.counters["render_manager_work"] = benchmark::Counter ((double) (LRS::GroupManager::getNoteEventWork() - work), benchmark::Counter::kAvgIterations);
}
BENCHMARK (BM_OneLyricEditedThroughRenderScheduling)->Arg (400)->Arg (4000)->Arg (50000)->Unit (benchmark::kMicrosecond);
} // namespace
