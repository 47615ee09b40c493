#include "render/scheduling/Scheduler.h"

#include "render/output/tests/RunWithDeadline.h"
#include "tools/testing/MessageLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <thread>

using namespace LRS;
using namespace std::chrono_literals;

namespace SchedulerTests
{
// A job that counts its steps and finishes after `stepsToDo`.
struct CountingJob : Scheduler::Job
{
    CountingJob (Scheduler::Key k, int steps) : Scheduler::Job (k), stepsToDo (steps) {}
    bool step() override { return ++stepsDone < stepsToDo; }
    std::atomic<int> stepsDone { 0 };
    const int stepsToDo;
};

// A job each of whose steps lasts until it is released, keeping its thread busy.
struct BlockingJob : Scheduler::Job
{
    explicit BlockingJob (Scheduler::Key k = Scheduler::makeKey (1, 0), int steps = 1) : Scheduler::Job (k), stepsToDo (steps) {}
    bool step() override
    {
        ++stepsEntered;
        entered.signal();
        release.wait (ql::testing::eventTimeoutMs);
        finishedStep = true;
        return stepsEntered < stepsToDo;
    }
    juce::WaitableEvent entered, release;
    std::atomic<int> stepsEntered { 0 };
    std::atomic<bool> finishedStep { false };
    const int stepsToDo;
};

// A pool group's member that turns its group active in its first step, as a render job does while
// another write session holds the blocks it needs.
struct ActivatingJob : BlockingJob
{
    ActivatingJob() : BlockingJob (Scheduler::makeKey (1, 0), 2) {}
    bool step() override
    {
        const bool more = BlockingJob::step();
        membership.setActive (true);
        return more;
    }
};

// A cancelled job that runs a given function when the job list drops it. A pick drops cancelled
// jobs from the top of the list down, so the function runs within a pick that has passed over the
// jobs above.
struct DroppedJob : Scheduler::Job
{
    explicit DroppedJob (std::function<void()> whenDropped) : onDrop (std::move (whenDropped)) { cancelled = true; }
    ~DroppedJob() override { onDrop(); }
    const std::function<void()> onDrop;
};

// Equally ranked jobs that meet in their first steps, so that each pool thread holds one, then
// note every thread that steps them; they never end, so no thread is left without a job.
struct ThreadNotingJob : Scheduler::Job
{
    struct Meeting
    {
        std::atomic<int> arrived { 0 };
        juce::WaitableEvent allThere { true };
    };

    ThreadNotingJob (Meeting& m, int jobs) : Scheduler::Job (Scheduler::makeKey (1, 0)), meeting (m), jobCount (jobs) {}

    bool step() override
    {
        if (stepsDone == 0)
        {
            if (++meeting.arrived == jobCount)
                meeting.allThere.signal();
            meeting.allThere.wait (ql::testing::eventTimeoutMs);
        }
        threads.insert (std::this_thread::get_id());
        ++stepsDone;
        return true;
    }

    Meeting& meeting;
    const int jobCount;
    std::atomic<int> stepsDone { 0 };
    std::set<std::thread::id> threads; // stepped by one thread at a time
};
} // namespace SchedulerTests

using namespace SchedulerTests;

TEST (Scheduler, KeysOrderByKindThenSubKey)
{
    EXPECT_LT (Scheduler::compareKeys (Scheduler::makeKey (0, 5), Scheduler::makeKey (1, -3)), 0);
    EXPECT_LT (Scheduler::compareKeys (Scheduler::makeKey (1, -3), Scheduler::makeKey (1, 2)), 0);
    EXPECT_EQ (Scheduler::kindOf (Scheduler::makeKey (2, -7)), 2);
    EXPECT_EQ (Scheduler::subKeyOf (Scheduler::makeKey (2, -7)), -7);
}

TEST (Scheduler, PoolThreadsStepJobsUntilTheyFinish)
{
    Scheduler scheduler (2);
    std::vector<std::weak_ptr<Scheduler::Job>> added;
    std::vector<CountingJob*> jobs;
    for (int i = 0; i < 6; ++i)
    {
        auto* job = new CountingJob (Scheduler::makeKey (i % 2, 0), 5);
        jobs.push_back (job);
        added.push_back (scheduler.addJob (job));
    }
    const auto allDone = [&] {
        for (auto& weak : added)
            if (! weak.expired())
                return false; // a finished job is dropped at the next pick that meets it
        return true;
    };
    ASSERT_TRUE (ql::testing::runMessageLoopUntil (allDone));
}

TEST (Scheduler, ActiveGroupIsServedFirstEvenWithEveryThreadBusy)
{
    Scheduler scheduler (1);
    auto* blocker = new BlockingJob();
    scheduler.addJob (blocker);
    ASSERT_TRUE (blocker->entered.wait (ql::testing::eventTimeoutMs));

    auto group = std::make_shared<Scheduler::PoolJobManager>();
    std::vector<std::shared_ptr<Scheduler::Job>> members;
    for (int runCount : { 3, 1, 1 })
    {
        auto* job = new CountingJob (Scheduler::makeKey (0, 0), 100);
        job->membership.join (group);
        job->membership.runCount = runCount;
        members.push_back (scheduler.addJob (job));
    }
    auto idle = scheduler.addJob (new CountingJob (Scheduler::makeKey (1, 0), 100));

    EXPECT_EQ (scheduler.pickJob(), nullptr); // every pool thread is busy and no group is active

    members[0]->membership.setActive (true);
    EXPECT_EQ (group->activeCount, 1);
    const auto picked = scheduler.pickJob();
    EXPECT_EQ (picked, members[2]); // the lowest count, later in the list
    EXPECT_EQ (picked->membership.runCount, 2);

    members[0]->membership.setActive (false); // the group falls idle: counts start again
    EXPECT_EQ (members[1]->membership.runCount, 0);
    blocker->release.signal();
}

TEST (Scheduler, KeyChangesMoveJobsBetweenThePoolAndTheirOwnThread)
{
    Scheduler scheduler (0); // no pool thread: only the job's own thread steps it
    auto* job = new CountingJob (Scheduler::makeKey (0, 0), 1000000);
    auto shared = scheduler.addJob (job);

    scheduler.changeJobKey (job, Scheduler::makeKey (2, 5));
    EXPECT_EQ (job->key, Scheduler::makeKey (2, 0));
    job->schedulingKey = job->key.load(); // a playback job ranks itself by its own key
    EXPECT_EQ (scheduler.getNumAffinityThreads(), 1);
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return job->stepsDone > 10; }));

    scheduler.changeJobKey (job, Scheduler::makeKey (2, 7));
    EXPECT_EQ (job->key, Scheduler::makeKey (2, 0));

    scheduler.changeJobKey (job, Scheduler::makeKey (1, 0));
    EXPECT_EQ (job->key, Scheduler::makeKey (1, 0));
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return scheduler.getNumAffinityThreads() == 0; }));
    const int stepsAfterRelease = job->stepsDone;
    juce::Thread::sleep (20);
    EXPECT_EQ (job->stepsDone, stepsAfterRelease); // back in the pool, where no thread runs

    job->cancelled = true;
    scheduler.changeJobKey (job, Scheduler::makeKey (2, 0));
    EXPECT_EQ (job->key, Scheduler::makeKey (1, 0));
}

TEST (Scheduler, IdlePoolThreadsSleepUntilThereIsWork)
{
    constexpr int threads = 8;
    Scheduler scheduler (threads);
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return scheduler.getNumIdlePoolThreads() == threads; }));
    const auto before = scheduler.getNumIdleWakeUps();
    juce::Thread::sleep (500);
    // A thread polling every few milliseconds would wake about a hundred times here.
    EXPECT_LE (scheduler.getNumIdleWakeUps() - before, threads);

    // Work still wakes them: a job added, and a job its own thread hands back to the pool.
    // Held, so that the pool's drop of the finished job cannot free it while it is read here.
    auto* added = new CountingJob (Scheduler::makeKey (1, 0), 5);
    const auto addedShared = scheduler.addJob (added);
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return added->stepsDone == 5; }));

    auto* handedBack = new CountingJob (Scheduler::makeKey (2, 0), 1000000);
    auto shared = scheduler.addJob (handedBack);
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return handedBack->stepsDone > 0; }));
    scheduler.changeJobKey (handedBack, Scheduler::makeKey (1, 0));
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return scheduler.getNumAffinityThreads() == 0; }));
    const int stepsOnItsOwnThread = handedBack->stepsDone;
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return handedBack->stepsDone > stepsOnItsOwnThread + 10; }));
    scheduler.cancelAll();
}

// Two running slots, one held by a playback job on its own thread and one by a pool job's step:
// the other pool thread sleeps beside a listed job it may not take. The step turns their pool
// group active, so both jobs may run when it ends: the stepping thread takes one and must wake
// the sleeper for the other. A sleeper that found it only when its idle wait ran out would
// count a late pick.
TEST (Scheduler, AStepsEndWakesASleeperForTheJobItLeavesWaiting)
{
    Scheduler scheduler (2);
    auto* playback = new BlockingJob (Scheduler::makeKey (2, 0));
    auto playbackShared = scheduler.addJob (playback);
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return playback->stepsEntered == 1; }));

    auto group = std::make_shared<Scheduler::PoolJobManager>();
    auto* activating = new ActivatingJob();
    activating->membership.join (group);
    auto activatingShared = scheduler.addJob (activating);
    ASSERT_TRUE (activating->entered.wait (ql::testing::eventTimeoutMs));

    const auto wakeUpsBefore = scheduler.getNumIdleWakeUps();
    auto* waiting = new CountingJob (Scheduler::makeKey (0, 0), 3);
    waiting->membership.join (group);
    auto waitingShared = scheduler.addJob (waiting);
    // The other pool thread has looked at the new job and gone back to sleep.
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] {
        return scheduler.getNumIdleWakeUps() > wakeUpsBefore && scheduler.getNumIdlePoolThreads() == 1;
    }));
    EXPECT_EQ (waiting->stepsDone, 0);

    activating->release.signal(); // its second step keeps its thread busy
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return waiting->stepsDone == 3; }));
    EXPECT_EQ (scheduler.getNumLatePicks(), 0);

    activating->release.signal();
    playback->release.signal();
    scheduler.cancelAll();
}

// A pool thread lets a job go after its last step while another pick is under way, past that
// pick's drop of cancelled jobs: the finished job must not be handed out for another step, whether
// it would be taken as the top job or as a member of an active pool group.
TEST (Scheduler, AJobLetGoAfterItsLastStepDuringAPickIsNotPickedAgain)
{
    for (const bool inActiveGroup : { false, true })
    {
        SCOPED_TRACE (inActiveGroup ? "member of an active group" : "top job");
        Scheduler scheduler (1);
        auto group = std::make_shared<Scheduler::PoolJobManager>();
        auto* last = new BlockingJob(); // one step
        if (inActiveGroup)
        {
            last->membership.join (group);
            last->membership.setActive (true);
        }
        const auto lastShared = scheduler.addJob (last);
        ASSERT_TRUE (last->entered.wait (ql::testing::eventTimeoutMs));

        // Dropped below the running job, so that its pool thread ends the step and lets the job
        // go between the drop of cancelled jobs and the take.
        bool letGo = false;
        scheduler.addJob (new DroppedJob ([last, &letGo] {
            last->release.signal();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (ql::testing::eventTimeoutMs);
            while (last->running && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            letGo = ! last->running;
        }));
        EXPECT_EQ (scheduler.pickJob(), nullptr);
        EXPECT_TRUE (letGo);
    }
}

// A playback job ranked out by higher work sleeps until the ranking changes, and the end of the
// step that ranked it out wakes it.
TEST (Scheduler, RankedOutAffinityThreadSleepsUntilTheRankingChanges)
{
    Scheduler scheduler (1);
    auto* blocker = new BlockingJob();
    scheduler.addJob (blocker);
    ASSERT_TRUE (blocker->entered.wait (ql::testing::eventTimeoutMs));

    auto* background = new CountingJob (Scheduler::makeKey (2, 0), 1000000);
    background->schedulingKey = Scheduler::makeKey (0, 0); // out of the playback window: below the pool's job
    auto shared = scheduler.addJob (background);
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return scheduler.getNumRankedOutWaits() > 0; }));
    const auto before = scheduler.getNumRankedOutWaits();
    const auto started = juce::Time::getMillisecondCounterHiRes();
    juce::Thread::sleep (500);
    // Unless the ranking changes, each of its waits lasts the recheck period (100 ms): a busy
    // machine that lets this thread sleep longer sees more of them. A thread polling every few
    // milliseconds would wake about a hundred times in half a second.
    const auto window = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_LE (scheduler.getNumRankedOutWaits() - before, (int) (window / 100.0) + 2) << "in " << window << " ms";
    EXPECT_EQ (background->stepsDone, 0);

    blocker->release.signal();
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return background->stepsDone > 10; }));
    scheduler.cancelAll();
}

// The start of an affinity thread is posted to the message thread; when the scheduler is gone
// by then, the posted start must not touch the deleted thread.
TEST (Scheduler, PostedAffinityStartAfterTheSchedulerIsGoneDoesNothing)
{
    std::weak_ptr<Scheduler::Job> job;
    {
        Scheduler scheduler (1);
        job = scheduler.addJob (new CountingJob (Scheduler::makeKey (2, 0), 1000));
    }
    EXPECT_TRUE (job.expired());
    ql::testing::runMessageLoopUntil ([] { return false; }, 50);
}

// Destruction stops threads cooperatively: a step in progress completes, nothing is killed.
TEST (Scheduler, DestructionWaitsForTheStepInProgress)
{
    auto* blocker = new BlockingJob();
    auto scheduler = std::make_unique<Scheduler> (2);
    auto shared = scheduler->addJob (blocker);
    ASSERT_TRUE (blocker->entered.wait (ql::testing::eventTimeoutMs));

    ql::testing::BlockingCall<void> destroy ([&] { scheduler.reset(); });
    EXPECT_FALSE (destroy.finishesWithin (300ms)); // the step lasts longer than any grace period
    blocker->release.signal();
    ASSERT_TRUE (destroy.finishes());
    EXPECT_TRUE (blocker->finishedStep);
}

// A job passed between threads at every step takes its memory from core to core and frees it
// into the other thread's heap: equally ranked jobs stay with the thread that stepped them.
TEST (Scheduler, EquallyRankedJobsStayWithTheirThreads)
{
    constexpr int threads = 3;
    ThreadNotingJob::Meeting meeting;
    std::vector<std::shared_ptr<ThreadNotingJob>> jobs;
    {
        Scheduler scheduler (threads);
        for (int i = 0; i < threads; ++i)
            scheduler.addJob (jobs.emplace_back (std::make_shared<ThreadNotingJob> (meeting, threads)));
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] {
            return std::all_of (jobs.begin(), jobs.end(), [] (const auto& job) { return job->stepsDone >= 10000; });
        }));
    }
    for (const auto& job : jobs)
        EXPECT_EQ (job->threads.size(), 1u);
}

// Listing, re-keying and taking off a job each find its place by a search, whatever the number
// of jobs listed (a change of the visible range re-keys every job of the managers in view), and
// the ranking stays: ascending by key, jobs of one key in the order they were listed or re-keyed.
TEST (Scheduler, KeepingTheRankingCostsASearchPerJobNotAWalkOfTheList)
{
    Scheduler scheduler (0); // no thread picks: the list holds what the test puts in
    constexpr int count = 3000;
    std::vector<std::shared_ptr<Scheduler::Job>> listed;
    const auto before = scheduler.getJobListWork();
    for (int i = 0; i < count; ++i)
        listed.push_back (scheduler.addJob (new CountingJob (Scheduler::makeKey (i % 2, i % 7), 1)));
    std::map<const Scheduler::Job*, int> reKeyed;
    for (int i = 0; i < count; ++i)
    {
        scheduler.changeJobKey (listed[(size_t) i].get(), Scheduler::makeKey (1, (i * 13) % 11));
        reKeyed[listed[(size_t) i].get()] = i;
    }
    listed[5]->cancelled = true;
    scheduler.changeJobKey (listed[5].get(), Scheduler::makeKey (0, 0)); // cancelled: left as it is
    EXPECT_LE (scheduler.getJobListWork() - before, (uint64_t) 4 * count);

    std::vector<std::pair<Scheduler::Key, int>> ranking;
    scheduler.forEachJob ([&] (Scheduler::Job* job) { ranking.emplace_back (job->key.load(), reKeyed[job]); });
    ASSERT_EQ (ranking.size(), (size_t) count - 1);
    for (size_t i = 1; i < ranking.size(); ++i)
    {
        const auto order = Scheduler::compareKeys (ranking[i - 1].first, ranking[i].first);
        ASSERT_TRUE (order < 0 || (order == 0 && ranking[i - 1].second < ranking[i].second)) << i;
    }
}
