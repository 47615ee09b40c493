#include "render/scheduling/JobManager.h"

#include "tools/testing/MessageLoop.h"

#include <gtest/gtest.h>

#include <thread>

using namespace LRS;

namespace RenderJobTests
{
// A manager that records the input requests it receives.
struct RecordingManager : JobManager
{
    explicit RecordingManager (Scheduler* s) : JobManager (s, 0.25) {}
    void handleInputDataRequest (const RenderJob::InputDataRequest& request) override
    {
        ++requests;
        lastRequestHadJob = request.job != nullptr;
    }
    int requests = 0;
    bool lastRequestHadJob = true;
};

// A job that renders every chunk in one step, without asking for input.
struct SelfSufficientJob : RenderJob
{
    using RenderJob::RenderJob;
    int inputDemand() override { return 0; }
};
} // namespace RenderJobTests

using namespace RenderJobTests;

struct RenderJobTest : testing::Test
{
    Scheduler scheduler { 0 }; // nothing steps the jobs but the test
    RecordingManager manager { &scheduler };
};

TEST_F (RenderJobTest, StartDelayIsSleptExceptByPlaybackJobs)
{
    struct Case
    {
        int kind;
        bool sleeps;
    };
    for (const auto& c : { Case { 0, true }, Case { 1, true }, Case { 2, false } })
    {
        SCOPED_TRACE (c.kind);
        // A job that does not sleep is given a delay it could never have slept through unnoticed.
        const auto delay = c.sleeps ? 100 : ql::testing::eventTimeoutMs;
        manager.setStartDelay (delay);
        RenderJob job (&manager, Scheduler::makeKey (c.kind, 0), { 0, 4 });
        const auto start = juce::Time::getMillisecondCounterHiRes();
        EXPECT_TRUE (job.step());
        EXPECT_EQ (juce::Time::getMillisecondCounterHiRes() - start >= delay - 5.0, c.sleeps);
        EXPECT_EQ (job.getState(), RenderJob::ready);
    }
}

TEST_F (RenderJobTest, CancelledDuringTheStartDelayEndsWithoutARequest)
{
    manager.setStartDelay (10);
    RenderJob job (&manager, JobManager::backgroundKey, { 0, 4 });
    job.cancelled = true;
    EXPECT_FALSE (job.step());
    ASSERT_TRUE (ql::testing::dispatchPostedMessages());
    EXPECT_EQ (manager.requests, 0);
}

TEST_F (RenderJobTest, BaseDemandRequestsAgainAndAJobWithoutSelfSendsNoReference)
{
    manager.setStartDelay (0);
    RenderJob job (&manager, JobManager::backgroundKey, { 0, 4 });
    EXPECT_TRUE (job.step()); // started
    EXPECT_TRUE (job.step()); // request posted
    EXPECT_EQ (job.getState(), RenderJob::awaitingInput);
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([this] { return manager.requests == 1; }));
    EXPECT_FALSE (manager.lastRequestHadJob);

    auto chunk = std::make_unique<RenderJob::InputDataChunk>();
    chunk->end = 3;
    job.deliverInput (std::move (chunk));
    EXPECT_TRUE (job.step()); // taken
    EXPECT_EQ (job.getInputEnd(), 3);
    EXPECT_TRUE (job.step()); // not final: asks again instead of rendering
    EXPECT_EQ (job.getState(), RenderJob::awaitingInput);
}

TEST_F (RenderJobTest, OneChunkRunEndsWithAFinalStep)
{
    manager.setLength (10 * 0.25);
    manager.setStartDelay (0);
    SelfSufficientJob job (&manager, JobManager::backgroundKey, { 7, 8 });
    EXPECT_TRUE (job.step());
    EXPECT_TRUE (job.step()); // first render: the last chunk waits for its final step
    EXPECT_EQ (job.getNextChunk(), 7);
    EXPECT_EQ (job.getState(), RenderJob::readyFinishing);
    EXPECT_FALSE (manager.isChunkRendered (7));
    EXPECT_FALSE (job.step());
    EXPECT_EQ (job.getNextChunk(), 8);
    EXPECT_TRUE (manager.isChunkRendered (7));
}

// The scope may shrink while a job renders; the job must not flag chunks that no longer exist.
TEST_F (RenderJobTest, ChunksBeyondTheScopeAreNeverFlagged)
{
    manager.setLength (2 * 0.25);
    manager.setStartDelay (0);
    SelfSufficientJob job (&manager, JobManager::backgroundKey, { 5, 7 });
    for (int i = 0; i < 5 && job.step(); ++i)
    {
    }
    EXPECT_EQ (manager.getRenderedChunks().size(), 2u);
    EXPECT_EQ (job.getNextChunk(), 7);
}

// The manager moves the start of a job it sees not started, under its lock (merging a new run
// into it); the job must not leave that state meanwhile, or it renders from input elsewhere.
TEST_F (RenderJobTest, LeavesNotStartedOnlyUnderTheManagersLock)
{
    manager.setLength (10 * 0.25);
    manager.setStartDelay (0);
    RenderJob job (&manager, JobManager::backgroundKey, { 4, 8 });
    std::atomic<bool> stepped { false };
    std::thread stepper;
    {
        const SharedSpinLock::ScopedWrite w (manager.getLock());
        stepper = std::thread ([&] {
            job.step();
            stepped = true;
        });
        // Without the lock the step is over long before this.
        for (const auto until = juce::Time::getMillisecondCounterHiRes() + 50.0; ! stepped && juce::Time::getMillisecondCounterHiRes() < until;)
            std::this_thread::yield();
        EXPECT_EQ (job.getState(), RenderJob::notStarted);
    }
    stepper.join();
    EXPECT_EQ (job.getState(), RenderJob::ready);
    EXPECT_EQ (job.getInputEnd(), job.getNextChunk());
}

// Jobs on several threads ask one manager for input at the same moment; each request arrives.
// Before any request the manager has handed out nothing that could be shared between threads.
TEST (RenderJobRequests, SeveralThreadsRequestFromOneManagerAtOnce)
{
    Scheduler scheduler (0);
    constexpr int threads = 8;
    for (int round = 0; round < 50; ++round)
    {
        RecordingManager manager (&scheduler);
        manager.setStartDelay (0);
        std::vector<std::unique_ptr<RenderJob>> jobs;
        for (int i = 0; i < threads; ++i)
        {
            jobs.push_back (std::make_unique<RenderJob> (&manager, JobManager::backgroundKey, juce::Range<int> { 0, 4 }));
            ASSERT_TRUE (jobs.back()->step()); // started
        }
        std::atomic<bool> go { false };
        std::vector<std::thread> requesters;
        for (auto& job : jobs)
            requesters.emplace_back ([&go, &job] {
                while (! go)
                    std::this_thread::yield();
                job->step();
            });
        go = true;
        for (auto& t : requesters)
            t.join();
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return manager.requests == threads; }));
    }
}
