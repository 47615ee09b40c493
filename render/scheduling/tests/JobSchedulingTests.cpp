// Scheduling as a studio that has rendered for a while meets it (jobs done, running and queued,
// a visible range, a playback window) when one change brings many stretches at once: a
// whole-track edit of a line sung in phrases parted by rests the voice skips.
#include "render/scheduling/JobManager.h"

#include "tools/testing/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

using namespace LRS;

namespace JobSchedulingTests
{
// A job that renders without input, only when the test steps it as a render thread would: the
// thread of its own that a playback job gets leaves it standing.
struct RenderingJob : RenderJob
{
    using RenderJob::RenderJob;

    bool step() override
    {
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            return RenderJob::step();
        if (auto* thread = juce::Thread::getCurrentThread())
            thread->wait (100); // until the scheduler wakes or stops the thread
        return true;
    }

protected:
    int inputDemand() override { return 0; }
};

struct RenderingManager : JobManager
{
    explicit RenderingManager (Scheduler* scheduler) : JobManager (scheduler, 0.25) { setStartDelay (0); }
    ~RenderingManager() override { detachJobs(); }
    RenderJob* createJob (Key key, juce::Range<int> chunks) override { return new RenderingJob (this, key, chunks); }
};

// No pool thread steps the jobs: the test does, so two studios given the same steps stay alike.
struct Studio
{
    explicit Studio (Scheduler& scheduler) : manager (&scheduler) {}
    RenderingManager manager;

    std::vector<std::shared_ptr<RenderJob>> jobs()
    {
        const SharedSpinLock::ScopedWrite w (manager.getLock());
        const auto all = manager.collectJobs (true);
        return { all.begin(), all.end() };
    }
    // The jobs pool threads would step (a playback job's pauses would wait for the playhead).
    std::vector<std::shared_ptr<RenderJob>> poolJobs()
    {
        auto all = jobs();
        std::erase_if (all, [] (const auto& job) { return Scheduler::kindOf (job->key) == Scheduler::dedicatedKind; });
        return all;
    }
    static void render (RenderJob& job, int steps)
    {
        for (int i = 0; i < steps && ! job.cancelled; ++i)
            if (! job.step())
                job.cancelled = true; // as the scheduler marks a job that has ended
    }
    void renderAll()
    {
        for (auto& job : poolJobs())
            render (*job, std::numeric_limits<int>::max());
    }
    int numChunks() { return (int) manager.getRenderedChunks().size(); }
    juce::Range<int> playbackWindow()
    {
        const SharedSpinLock::ScopedRead r (manager.getLock());
        return manager.getPlaybackRange();
    }
    // What the manager's update does once the loop runs: a length given again applies the
    // pending ranges first, as it does before any change of the length. The loop is not run, so
    // the threads of playback jobs never start.
    void applyPendingNow() { manager.setLength (numChunks() * 0.25); }
};

// Stretches of one to eight chunks, parted by rests of one to ten, from a chunk to another.
std::vector<juce::Range<int>> phrases (std::mt19937& random, int from, int to)
{
    std::vector<juce::Range<int>> result;
    for (int start = from + std::uniform_int_distribution (0, 4) (random); start < to;)
    {
        const auto end = start + std::uniform_int_distribution (1, 8) (random);
        result.emplace_back (start, end);
        start = end + std::uniform_int_distribution (1, 10) (random);
    }
    return result;
}

// Two studios given the same random history: rendering, edits of one and of many stretches,
// scrolling, playback started and stopped, the scope grown and shrunk.
struct LivedInPair
{
    Scheduler scheduler { 0 };
    Studio a { scheduler }, b { scheduler };
    std::mt19937 random;
    bool play = false;

    explicit LivedInPair (unsigned seed) : random (seed)
    {
        const auto n = pick (40, 300);
        both ([&] (Studio& s) { s.manager.setLength (n * 0.25); });
        for (int step = 0; step < 40; ++step)
            stepOfHistory();
        // Jobs done, some running, the others queued.
        for (int i = 0, count = pick (0, 6); i < count; ++i)
            renderSome (pick (1, 40));
        for (int i = 0, count = pick (0, 6); i < count; ++i)
            renderSome (pick (1, 3));
    }

    int pick (int lo, int hi) { return std::uniform_int_distribution (lo, hi) (random); }
    template <typename Action>
    void both (Action&& action)
    {
        action (a);
        action (b);
    }
    void renderSome (int steps)
    {
        const auto count = (int) a.poolJobs().size();
        if (count == 0)
            return;
        const auto index = pick (0, count - 1);
        both ([&] (Studio& s) { Studio::render (*s.poolJobs()[(size_t) index], steps); });
    }

    void stepOfHistory()
    {
        const auto n = a.numChunks();
        switch (pick (0, 10))
        {
            case 0:
            case 1:
                for (int i = 0, count = pick (1, 6); i < count; ++i)
                {
                    const auto start = pick (-5, n + 5);
                    const juce::Range<int> range (start, start + pick (0, n / 4));
                    both ([&] (Studio& s) { s.manager.invalidateChunks (range); });
                }
                both ([] (Studio& s) { s.applyPendingNow(); });
                break;
            case 2:
            {
                const auto stretches = phrases (random, 0, n + 3);
                both ([&] (Studio& s) {
                    for (const auto& range : stretches)
                        s.manager.invalidateChunks (range);
                    s.applyPendingNow();
                });
                break;
            }
            case 3:
            {
                const auto start = pick (0, n);
                const auto end = pick (0, 3) == 0 ? start : start + pick (1, n / 3);
                both ([&] (Studio& s) { s.manager.setVisibleRange (start * 0.25, end * 0.25); });
                break;
            }
            case 4:
            {
                play = pick (0, 2) != 0;
                const auto position = play ? pick (0, n) * 0.25 : -1.0;
                both ([&] (Studio& s) { s.manager.setPlaybackStatus (play, position); });
                break;
            }
            case 5:
                both ([] (Studio& s) { s.renderAll(); });
                break;
            case 6:
            {
                const auto length = pick (n / 2, n * 3 / 2);
                both ([&] (Studio& s) { s.manager.setLength (length * 0.25); });
                break;
            }
            default:
                renderSome (pick (1, 30));
                break;
        }
    }
};

// What scheduling decided: every job's kind and remaining run and its state, and for a job that
// has started (one that holds input) which job it was before the change (-1 for one made by it),
// beside the chunk flags. Which job covers a run not started does not matter: it holds nothing.
struct Decided
{
    struct Job
    {
        int kind, next, end, state, before;
        auto operator<=> (const Job&) const = default;
    };
    std::vector<Job> jobs;
    std::vector<bool> rendered;
    bool operator== (const Decided&) const = default;

    std::vector<Job> startedJobs() const
    {
        auto result = jobs;
        std::erase_if (result, [] (const Job& job) { return job.state == RenderJob::notStarted; });
        return result;
    }
    // Per chunk: 2 for one a playback job covers in the window, 1 for one another job covers, 0
    // for one rendered or covered by none.
    std::vector<int> coverage (juce::Range<int> window) const
    {
        std::vector<int> result (rendered.size(), 0);
        for (const auto& job : jobs)
            for (auto i = job.next; i < job.end && i < (int) result.size(); ++i)
                if (! rendered[(size_t) i])
                    result[(size_t) i] = std::max (result[(size_t) i], job.kind == Scheduler::dedicatedKind && window.contains (i) ? 2 : 1);
        return result;
    }
};

std::ostream& operator<< (std::ostream& os, const Decided& decided)
{
    for (const auto& j : decided.jobs)
        os << "(kind " << j.kind << ": " << j.next << ".." << j.end << ", state " << j.state << ", was " << j.before << ") ";
    return os;
}

using Identities = std::map<const RenderJob*, int>;

Identities identify (Studio& studio)
{
    Identities result;
    for (const auto& job : studio.jobs())
        result.emplace (job.get(), (int) result.size());
    return result;
}

Decided decided (Studio& studio, const Identities& before)
{
    Decided result;
    for (const auto& job : studio.jobs())
    {
        const auto was = before.find (job.get());
        const auto started = job->getState() != RenderJob::notStarted;
        result.jobs.push_back ({ Scheduler::kindOf (job->key), job->getNextChunk(), job->getEndChunk(), (int) job->getState(),
                                 started && was != before.end() ? was->second : -1 });
    }
    std::sort (result.jobs.begin(), result.jobs.end());
    result.rendered = studio.manager.getRenderedChunks();
    return result;
}
} // namespace JobSchedulingTests

using namespace JobSchedulingTests;

// The stretches of one turn of the message loop are applied in one pass; it decides what
// applying them one turn each would. While playing, the jobs of the playback window may be cut
// and joined otherwise (a job made by one stretch joined to a playback job the next cancels), but
// the same chunks are rendered, the window's by playback jobs, and the same started jobs go on.
TEST (JobScheduling, StretchesAppliedTogetherAreScheduledAsOneByOne)
{
    for (unsigned seed = 1; seed <= 400; ++seed)
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        LivedInPair pair (seed);
        // Over the whole scope, as a whole-track edit reaches, or over a part of it.
        const auto n = pair.a.numChunks();
        const auto whole = pair.pick (0, 1) == 0;
        const auto from = whole ? 0 : pair.pick (0, n), to = whole ? n + 3 : pair.pick (from, n + 3);
        const auto stretches = phrases (pair.random, from, to);
        const auto beforeA = identify (pair.a), beforeB = identify (pair.b);
        ASSERT_EQ (decided (pair.a, beforeA), decided (pair.b, beforeB));

        for (const auto& range : stretches)
            pair.a.manager.invalidateChunks (range);
        pair.a.applyPendingNow();
        for (const auto& range : stretches)
        {
            pair.b.manager.invalidateChunks (range);
            pair.b.applyPendingNow();
        }
        if (! pair.play)
        {
            ASSERT_EQ (decided (pair.a, beforeA), decided (pair.b, beforeB));
            continue;
        }
        const auto a = decided (pair.a, beforeA), b = decided (pair.b, beforeB);
        ASSERT_EQ (a.rendered, b.rendered);
        ASSERT_EQ (a.startedJobs(), b.startedJobs());
        ASSERT_EQ (a.coverage (pair.a.playbackWindow()), b.coverage (pair.b.playbackWindow()));
    }
}

// A line sung in phrases of 4 s parted by rests of 3 s that the voice skips, rendered for a
// while (the first third of the phrases done, some running, the rest queued, the start on
// screen): a whole-track edit brings one stretch per phrase. Scheduling it walks each stretch
// and each job it meets a few times, however many phrases there are; walked once per stretch,
// the jobs would make the work grow with the square of the phrases.
TEST (JobScheduling, AWholeTrackEditOfPhrasesWalksEachStretchAndJobAFewTimes)
{
    constexpr int sung = 16, rest = 12;
    for (const int numPhrases : { 100, 400 })
    {
        SCOPED_TRACE (std::to_string (numPhrases) + " phrases");
        Scheduler scheduler { 0 };
        Studio studio { scheduler };
        studio.manager.setLength (numPhrases * (sung + rest) * 0.25);
        studio.manager.setVisibleRange (0.0, 10.0);
        studio.renderAll();
        const auto editEveryPhrase = [&] {
            for (int i = 0; i < numPhrases; ++i)
                studio.manager.invalidateChunks ({ i * (sung + rest), i * (sung + rest) + sung });
            ASSERT_TRUE (ql::testing::dispatchPostedMessages());
        };
        editEveryPhrase();
        const auto jobs = studio.poolJobs();
        ASSERT_GE ((int) jobs.size(), numPhrases); // one per phrase, the screen's cut off
        for (size_t i = 0; i < jobs.size(); ++i)
            Studio::render (*jobs[i], i < jobs.size() / 3 ? std::numeric_limits<int>::max() : i % 4 == 0 ? 3 : 0);

        const auto jobsBefore = studio.jobs().size();
        const auto workBefore = studio.manager.getSchedulingWork();
        editEveryPhrase();
        const auto work = studio.manager.getSchedulingWork() - workBefore;
        EXPECT_LE (work, 8 * ((uint64_t) numPhrases + jobsBefore + studio.jobs().size()));
    }
}
