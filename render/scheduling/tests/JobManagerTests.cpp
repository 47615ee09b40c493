#include "render/scheduling/JobManager.h"

#include "tools/testing/MessageLoop.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

using namespace LRS;

namespace JobManagerTests
{
struct Span
{
    int kind, next, end;
    bool operator== (const Span&) const = default;
};

std::ostream& operator<< (std::ostream& os, const Span& s) { return os << "(kind " << s.kind << ": " << s.next << ".." << s.end << ")"; }

// Nothing steps the jobs (no pool thread), so their ranges show the manager's decisions.
struct JobManagerTest : testing::Test
{
    Scheduler scheduler { 0 };
    std::unique_ptr<JobManager> manager = std::make_unique<JobManager> (&scheduler, 0.25);

    std::vector<Span> spans()
    {
        const SharedSpinLock::ScopedWrite w (manager->getLock());
        std::vector<Span> result;
        for (auto& job : manager->collectJobs (true))
            result.push_back ({ Scheduler::kindOf (job->key), job->getNextChunk(), job->getEndChunk() });
        std::sort (result.begin(), result.end(), [] (auto& a, auto& b) { return a.next < b.next; });
        return result;
    }

    // Marks every chunk rendered by running the jobs' bookkeeping directly.
    void renderAll()
    {
        const SharedSpinLock::ScopedWrite w (manager->getLock());
        for (auto& job : manager->collectJobs (true))
        {
            for (int i = job->getNextChunk(); i < job->getEndChunk(); ++i)
                manager->markChunkRendered (i);
            job->cancelled = true;
        }
    }

    void applyPending() { ASSERT_TRUE (ql::testing::dispatchPostedMessages()); }
};
} // namespace JobManagerTests

using namespace JobManagerTests;

TEST_F (JobManagerTest, GrowingSchedulesTheNewChunksAndOutsideIndicesCountAsRendered)
{
    manager->setLength (8 * 0.25);
    EXPECT_EQ (spans(), (std::vector<Span> { { 0, 0, 8 } }));
    renderAll();
    manager->setLength (12 * 0.25);
    EXPECT_EQ (spans(), (std::vector<Span> { { 0, 8, 12 } }));
    EXPECT_TRUE (manager->isChunkRendered (-1));
    EXPECT_TRUE (manager->isChunkRendered (12));
    EXPECT_FALSE (manager->isChunkRendered (8));
    EXPECT_EQ (manager->countActiveJobs(), 1);
}

TEST_F (JobManagerTest, InvalidationRestartsTheTouchedChunksAndJobsBeforeThem)
{
    manager->setLength (8 * 0.25);
    renderAll();
    manager->invalidate (0.3, 0.55); // chunks 1 and 2
    manager->invalidate (0.75, 0.8); // chunk 3: applied with them in one pass
    manager->invalidate (1.0, 1.0);  // empty: only triggers
    EXPECT_TRUE (spans().empty());
    applyPending();
    EXPECT_EQ (spans(), (std::vector<Span> { { 0, 1, 4 } }));
    EXPECT_TRUE (manager->isChunkRendered (0));
    EXPECT_FALSE (manager->isChunkRendered (2));
}

TEST_F (JobManagerTest, ShrinkingCancelsJobsBeyondAndShortensOthers)
{
    manager->setLength (4 * 0.25);
    manager->invalidateChunks ({ 0, 4 });
    manager->setLength (10 * 0.25); // pending ranges apply first, against the old length
    manager->setVisibleRange (2.0, 2.5); // chunks 8 and 9 become their own job
    EXPECT_EQ (spans(), (std::vector<Span> { { 0, 0, 8 }, { 1, 8, 10 } }));
    manager->setLength (6 * 0.25);
    EXPECT_EQ (spans(), (std::vector<Span> { { 0, 0, 6 } }));
}

TEST_F (JobManagerTest, PlaybackWindowTakesItsChunksFromABackgroundJob)
{
    manager->setLength (25 * 0.25);
    manager->setPlaybackLookahead (20 * 0.25);
    {
        // The background job has rendered nothing yet: it starts at chunk 8 after earlier work.
        renderAll();
        manager->invalidateChunks ({ 8, 25 });
        applyPending();
    }
    manager->setPlaybackStatus (true, 10 * 0.25);
    EXPECT_EQ (spans(), (std::vector<Span> { { 0, 8, 10 }, { 2, 10, 25 } }));

    manager->setVisibleRange (0.0, 3.0);
    EXPECT_EQ (spans(), (std::vector<Span> { { 1, 8, 10 }, { 2, 10, 25 } }));
    manager->setPlaybackStatus (false, -1.0); // the playback job returns to the background
    EXPECT_EQ (spans(), (std::vector<Span> { { 1, 8, 12 }, { 0, 12, 25 } }));
}

TEST_F (JobManagerTest, BackgroundJobCoveringANewlyVisibleRangeIsReKeyed)
{
    manager->setLength (8 * 0.25);
    renderAll();
    manager->invalidateChunks ({ 4, 8 });
    applyPending();
    const auto before = spans();
    manager->setVisibleRange (1.0, 2.0); // exactly the background job's chunks
    EXPECT_EQ (spans(), (std::vector<Span> { { 1, 4, 8 } }));
    EXPECT_EQ (before, (std::vector<Span> { { 0, 4, 8 } }));
}

// Jobs dropped from the manager's list while still alive (cancelled, awaiting their removal by
// the scheduler) must lose their manager as well: one could be mid-step and post to it.
TEST_F (JobManagerTest, DestructionDetachesEveryLiveJob)
{
    manager->setStartDelay (0);
    manager->setLength (8 * 0.25);
    std::vector<std::shared_ptr<RenderJob>> held;
    {
        const SharedSpinLock::ScopedWrite w (manager->getLock());
        for (auto& job : manager->collectJobs (true))
            held.push_back (job);
    }
    ASSERT_TRUE (held[0]->step()); // started: its next step would ask the manager for input
    manager->invalidateChunks ({ 0, 8 }); // cancels and replaces the first job
    applyPending();
    EXPECT_TRUE (held[0]->cancelled);
    EXPECT_EQ (spans().size(), 1u); // the cancelled job left the list

    manager.reset();
    EXPECT_FALSE (held[0]->step());
}

namespace JobManagerTests
{
// Whether the thread is asleep (waiting on a lock or an event), as /proc tells.
bool threadSleeps (pid_t tid)
{
    std::ifstream stat ("/proc/self/task/" + std::to_string (tid) + "/stat");
    std::string line;
    std::getline (stat, line);
    const auto state = line.rfind (") ");
    return state != std::string::npos && state + 2 < line.size() && line[state + 2] == 'S';
}

// A job that calls into its manager from a render step, as voices' jobs do.
struct CallingJob : RenderJob
{
    using RenderJob::RenderJob;
    bool callManager (const std::function<void()>& call) { return callWhileAttached (call); }
};

struct CallingManager : JobManager
{
    using JobManager::JobManager;
    RenderJob* createJob (Key key, juce::Range<int> chunks) override { return new CallingJob (this, key, chunks); }
};
} // namespace JobManagerTests

// A job inside a call into its manager holds its input lock, and the call may take the
// manager's lock next: the manager going away waits for the call with its own lock let go, or
// the two would wait for each other for ever. The job's call looks at the manager's lock once
// the destroying thread has fallen asleep waiting for it.
TEST (JobManagerDestruction, WaitsForAJobInsideACallWithTheManagersLockLetGo)
{
    Scheduler scheduler { 0 };
    auto manager = std::make_unique<CallingManager> (&scheduler, 0.25);
    manager->setLength (8 * 0.25);
    std::shared_ptr<RenderJob> job;
    {
        const SharedSpinLock::ScopedWrite w (manager->getLock());
        job = manager->collectJobs (true).getFirst();
    }
    ASSERT_NE (job, nullptr);

    const auto destroyer = gettid();
    auto& lock = manager->getLock();
    std::atomic<bool> inside { false }, destroying { false }, destroyerAsleep { false }, lockFree { false };
    std::thread renderThread ([&] {
        dynamic_cast<CallingJob&> (*job).callManager ([&] {
            inside = true;
            const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) ql::testing::eventTimeoutMs;
            while (! (destroying && threadSleeps (destroyer)) && juce::Time::getMillisecondCounter() < until)
                std::this_thread::yield();
            destroyerAsleep = destroying && threadSleeps (destroyer);
            if ((lockFree = lock.tryEnterRead()))
                lock.exitRead();
        });
    });
    for (const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) ql::testing::eventTimeoutMs; ! inside && juce::Time::getMillisecondCounter() < until;)
        std::this_thread::yield();
    destroying = true;
    manager.reset();
    renderThread.join();

    ASSERT_TRUE (destroyerAsleep) << "the destruction never waited for the job's call";
    EXPECT_TRUE (lockFree) << "the manager held its lock while it waited for the job's call";
    EXPECT_FALSE (dynamic_cast<CallingJob&> (*job).callManager ([] {}));
}
