/*
 * Times the track list's progress update when nothing has changed and when some groups have new
 * rendered segments, next to a reference that recounts everything. The benchmarks share one large
 * project, built on first use and kept until the program ends, so segments flagged by one run stay
 * flagged for the next. Flags are set through the group managers under their lock, and the list
 * finds them at its next updateProgress().
 */
#include "model/Note.h"
#include "model/NoteGroup.h"
#include "model/Project.h"
#include "model/Track.h"
#include "render/scheduling/ProjectManager.h"
#include "render/scheduling/Scheduler.h"
#include "ui/panels/render/TrackSelectorComponent.h"
#include "ui/toolkit/ApplicationTheme.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int numTracks = 64, groupsPerTrack = 16, segments = 4000;

// 64 tracks each placing 16 groups whose one note ends 1,000 s in: 4,000 segments of 0.25 s per
// group. No render thread runs: the benchmark flags segments itself, as render jobs would.
struct RenderedProject
{
    RenderedProject()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&theme);
        auto song = std::make_unique<NoteGroup> ("g");
        auto note = std::make_unique<Note> (nullptr);
        note->onset = 1998 * Blicks::perQuarter;
        note->duration = Blicks::perQuarter;
        note->pitch = 60;
        song->insertNoteSorted (std::move (note));
        // All tracks place this one group; the project owns it and `shared` only points to it.
        auto* shared = project.getNoteGroup (project.addNoteGroup (std::move (song), -1, false));
        // Counts from the tracks the project already has, so the total comes to 64 whatever it
        // started with.
        while (project.getNumTracks() < numTracks)
            project.addTrack (std::make_unique<Track>(), -1, false);
        for (int t = 0; t < numTracks; ++t)
        {
            auto* track = project.getTrack (t);
            // Starts at 1 because each track already has its main group at index 0; 15 references
            // more make 16.
            for (int g = 1; g < groupsPerTrack; ++g)
                track->appendGroupReference (std::make_unique<NoteGroupReference> (shared, track));
        }
        manager = std::make_unique<LRS::ProjectManager> (&scheduler, project, LRS::OutputBuffer::Format { 0, 11025, 44100, 2 });
        for (int t = 0; t < numTracks; ++t)
            for (int g = 0; g < groupsPerTrack; ++g)
            {
                auto* jobs = group (t, g);
                // The length is given as a number of chunks times the chunk's seconds: 4,000 ×
                // 0.25 s = 1,000 s.
                jobs->setLength (segments * jobs->getChunkSeconds());
            }
        model.setProject (&project, manager.get());
        list.setBounds (0, 0, 300, 256);
        list.updateContent();
        // Takes in the initial state once, so that the first timed update does not have to.
        list.updateProgress();
    }
    // The model lets go of the project and manager before the manager is destroyed, and the
    // default look is cleared while the theme still exists.
    ~RenderedProject()
    {
        model.setProject (nullptr, nullptr);
        manager.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    LRS::GroupManager* group (int t, int g) const { return manager->getGroupManager (t, g); }
    // The write lock is held while marking. The remainder keeps the index valid on long runs: with
    // 4,000 chunks, segment 4,001 marks chunk 1.
    void flag (int t, int g, int segment) const
    {
        auto* jobs = group (t, g);
        const SharedSpinLock::ScopedWrite w (jobs->getLock());
        jobs->markChunkRendered (segment % jobs->getNumChunks());
    }

    ApplicationTheme theme;
    Project project;
    LRS::Scheduler scheduler { 0 };
    std::unique_ptr<LRS::ProjectManager> manager;
    TrackSelectorComponent list;
    // Takes the list by reference in its constructor, so it is declared after it.
    TrackSelectorComponent::Model model { list };
};

// A static local, so the costly setup happens once and not each time the library calls a benchmark
// again.
RenderedProject& fixture()
{
    static RenderedProject project;
    return project;
}

void BM_UpdateProgress_NothingRendering (benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize (f.list.updateProgress());
}
BENCHMARK (BM_UpdateProgress_NothingRendering)->Unit (benchmark::kMicrosecond);

// The render threads finished a segment in each of `range(0)` groups since the last tick.
void BM_UpdateProgress_GroupsRendering (benchmark::State& state)
{
    auto& f = fixture();
    const auto changed = (int) state.range (0);
    int segment = 0;
    for (auto _ : state)
    {
        // Marking the segments, with its locks, is the render threads' work and is kept out of the
        // time.
        state.PauseTiming();
        ++segment;
        for (int i = 0; i < changed; ++i)
            f.flag ((i * 7) % numTracks, i % groupsPerTrack, segment);
        state.ResumeTiming();
        benchmark::DoNotOptimize (f.list.updateProgress());
    }
}
BENCHMARK (BM_UpdateProgress_GroupsRendering)->Arg (8)->Arg (64)->Arg (numTracks * groupsPerTrack)->Unit (benchmark::kMicrosecond);

// The reference: every group's flags copied and merged per track on every tick.
void BM_Reference_CopyAndMergeEveryTick (benchmark::State& state)
{
    auto& f = fixture();
    std::vector<bool> merged;
    for (auto _ : state)
    {
        int64_t set = 0;
        for (int t = 0; t < numTracks; ++t)
        {
            // Starts all true and is then combined with the flags of each group, so a segment
            // counts for the track only if all 16 groups have rendered it. One tick reads 64 × 16
            // × 4,000 = 4,096,000 flags.
            merged.assign (segments, true);
            for (int g = 0; g < groupsPerTrack; ++g)
            {
                const auto flags = f.group (t, g)->getRenderedChunks();
                for (size_t i = 0; i < flags.size(); ++i)
                    merged[i] = merged[i] && flags[i];
            }
            set += std::count (merged.begin(), merged.end(), true);
        }
        benchmark::DoNotOptimize (set);
    }
}
BENCHMARK (BM_Reference_CopyAndMergeEveryTick)->Unit (benchmark::kMicrosecond);
} // namespace
