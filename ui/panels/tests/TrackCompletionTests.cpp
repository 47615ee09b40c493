// What the render panel's rows show of the render state: a track's segment counts as rendered
// when every group has it (a group shorter than the longest counts as rendered beyond its end),
// the mix-down row counts every flag of every group, and flags are read again only when a group
// changed them.
#include "model/NoteGroup.h"
#include "model/Project.h"
#include "model/Track.h"
#include "render/scheduling/ProjectManager.h"
#include "render/scheduling/Scheduler.h"
#include "ui/panels/render/TrackCompletion.h"

#include <gtest/gtest.h>

namespace
{
struct TwoGroupTrack : ::testing::Test
{
    void SetUp() override
    {
        auto* shared = project.getNoteGroup (project.addNoteGroup (std::make_unique<NoteGroup> ("g"), -1, false));
        project.addTrack (std::make_unique<Track>(), -1, false); // beside the project's first
        for (int t = 0; t < 2; ++t)
        {
            auto* track = project.getTrack (t);
            track->appendGroupReference (std::make_unique<NoteGroupReference> (shared, track));
        }
        manager = std::make_unique<LRS::ProjectManager> (&scheduler, project, LRS::OutputBuffer::Format { 0, 11025, 44100, 2 });
    }
    LRS::JobManager& group (int track, int index) { return *manager->getGroupManager (track, index); }
    void render (int track, int index, int length, std::initializer_list<std::pair<int, int>> runs)
    {
        auto& jobs = group (track, index);
        jobs.setLength (length * jobs.getChunkSeconds());
        const SharedSpinLock::ScopedWrite w (jobs.getLock());
        for (auto [start, end] : runs)
            for (int i = start; i < end; ++i)
                jobs.markChunkRendered (i);
    }

    Project project;
    LRS::Scheduler scheduler { 0 };
    std::unique_ptr<LRS::ProjectManager> manager;
    TrackCompletion completion;
};

TEST_F (TwoGroupTrack, ATrackIsRenderedWhereEveryGroupIsAndAShortGroupCountsAsRenderedBeyondItsEnd)
{
    render (0, 0, 10, { { 0, 8 } });
    render (0, 1, 6, { { 2, 6 } });
    // The second track's groups have nothing to render.
    render (1, 0, 0, {});
    render (1, 1, 0, {});
    ASSERT_TRUE (completion.refresh (manager.get()));

    const auto* flags = completion.getTrackFlags (0);
    ASSERT_NE (flags, nullptr);
    EXPECT_EQ (flags->size, 10);
    EXPECT_EQ (flags->getRuns(), (std::vector<std::pair<int, int>> { { 2, 8 } }));
    EXPECT_DOUBLE_EQ (completion.getTrackProgress (0), 0.6);
    EXPECT_DOUBLE_EQ (completion.getTrackProgress (1), 1.0);
    EXPECT_DOUBLE_EQ (completion.getProjectProgress(), 12.0 / 16.0);
    EXPECT_EQ (completion.getTrackFlags (2), nullptr);
    EXPECT_DOUBLE_EQ (completion.getTrackProgress (2), 0.0);

    // Nothing new: nothing read again. One more segment: the track follows.
    EXPECT_FALSE (completion.refresh (manager.get()));
    render (0, 1, 6, { { 0, 2 } });
    EXPECT_TRUE (completion.refresh (manager.get()));
    EXPECT_EQ (completion.getTrackFlags (0)->getRuns(), (std::vector<std::pair<int, int>> { { 0, 8 } }));
    EXPECT_DOUBLE_EQ (completion.getProjectProgress(), 14.0 / 16.0);
}

TEST_F (TwoGroupTrack, FlagsPastAWordBoundaryAreMergedAndCounted)
{
    render (0, 0, 130, { { 0, 130 } });
    render (0, 1, 70, { { 0, 64 }, { 65, 70 } });
    render (1, 0, 0, {});
    render (1, 1, 0, {});
    completion.refresh (manager.get());
    EXPECT_EQ (completion.getTrackFlags (0)->getRuns(), (std::vector<std::pair<int, int>> { { 0, 64 }, { 65, 130 } }));
    EXPECT_DOUBLE_EQ (completion.getTrackProgress (0), 129.0 / 130.0);
}
} // namespace
