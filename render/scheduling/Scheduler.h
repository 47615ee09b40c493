// Runs the render jobs of the application: pool threads give one short step at a time to the
// highest-keyed idle job (serving the members of an active pool group first), and every job of
// kind 2 gets a thread of its own that steps it while its key ranks among the top jobs.
// Any thread may add jobs and change keys. The pool lock guards the thread arrays and the job
// list and is taken before the key lock, which guards the affinity key list. Threads are
// stopped cooperatively: asked to exit, woken, and joined; never killed.
#pragma once

#include "render/scheduling/MessageThreadInbox.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

namespace LRS
{
class Scheduler
{
public:
    // A job key: the kind in the low 16 bits (unsigned), a sub-key in the high 16 bits (signed).
    using Key = uint32_t;
    static constexpr Key makeKey (int kind, int subKey) noexcept { return (Key) (uint16_t) kind | ((Key) (uint16_t) (int16_t) subKey << 16); }
    static constexpr int kindOf (Key key) noexcept { return (int) (key & 0xffffu); }
    static constexpr int subKeyOf (Key key) noexcept { return (int) (int16_t) (uint16_t) (key >> 16); }
    // Ordered by kind, then sub-key; a higher key is a higher priority.
    static constexpr int compareKeys (Key a, Key b) noexcept
    {
        if (kindOf (a) != kindOf (b))
            return kindOf (a) < kindOf (b) ? -1 : 1;
        if (subKeyOf (a) != subKeyOf (b))
            return subKeyOf (a) < subKeyOf (b) ? -1 : 1;
        return 0;
    }
    static constexpr int dedicatedKind = 2;

    class PoolJobManager;

    // A job's place in a pool group; while any member is active the group is served first.
    class PoolMembership
    {
    public:
        void join (std::shared_ptr<PoolJobManager> group);
        void setActive (bool shouldBeActive);
        void leave();

        std::atomic<int> runCount { 0 };
        std::atomic<bool> active { false };

    private:
        friend class Scheduler;
        std::shared_ptr<PoolJobManager> group;
    };

    class PoolJobManager
    {
    public:
        std::atomic<int> activeCount { 0 };

    private:
        friend class PoolMembership;
        juce::SpinLock lock;
        juce::Array<PoolMembership*> members;
    };

    // The base of every scheduled job: a state machine advanced by one short step per call.
    class Job
    {
    public:
        explicit Job (Key initialKey = 0) : key (initialKey), schedulingKey (initialKey) {}
        virtual ~Job() { membership.leave(); }
        // True while work remains. Must not throw.
        virtual bool step() { return false; }

        std::atomic<bool> running { false };
        std::atomic<bool> cancelled { false };
        std::atomic<Key> key;
        std::atomic<Key> schedulingKey;
        std::atomic<int> affinityCount { 0 };
        PoolMembership membership;

        JUCE_DECLARE_NON_COPYABLE (Job)
    };

    explicit Scheduler (int numThreads);
    Scheduler() : Scheduler (juce::SystemStats::getNumCpus()) {}
    ~Scheduler();

    std::shared_ptr<Job> addJob (std::shared_ptr<Job> job);
    std::shared_ptr<Job> addJob (std::unique_ptr<Job> job) { return addJob (std::shared_ptr<Job> (std::move (job))); }
    std::shared_ptr<Job> addJob (Job* job) { return addJob (std::shared_ptr<Job> (job)); }
    void changeJobKey (Job* job, Key newKey);
    void cancelAll();
    // Wakes every idle or ranked-out thread to look again: called by the scheduler on each change
    // of the ranking it makes, and by whoever changes a job's scheduling key from outside.
    void wakeThreads();
    void forEachJob (const std::function<void (Job*)>& function);

    int getNumPoolThreads() const noexcept { return numPoolThreads; }
    int getNumAffinityThreads() const;
    int getRunningCount() const noexcept { return runningCount; }

    // Used by the threads; exposed for tests.
    std::shared_ptr<Job> pickJob();
    bool isKeyBusy (Key key) const;
    int getNumIdlePoolThreads() const noexcept { return idlePoolThreads; }
    // How often idle pool threads have woken, for whatever reason.
    int getNumIdleWakeUps() const noexcept { return idleWakeUps; }
    // How often affinity threads have gone to sleep ranked out (each sleep ends in one wake-up).
    int getNumRankedOutWaits() const noexcept { return rankedOutWaits; }
    // Jobs that a pool thread found only when its idle wait ran out: each one a wake-up lost.
    int getNumLatePicks() const noexcept { return latePicks; }
    // Jobs listed, re-keyed and taken off the list, each counted with the entries it walked or
    // moved to find its place: lets a test bound what keeping the ranking costs.
    uint64_t getJobListWork() const noexcept { return jobs.work; }

private:
    class ThreadPoolThread;
    class AffinityThread;

    // The pool jobs ranked: ascending by key, the jobs of one key in the order they were listed.
    // Each is found by its address, so that listing, re-keying or taking off one job is a search
    // of a tree whatever the number of jobs. Callers hold the pool lock.
    class JobList
    {
    public:
        struct Entry
        {
            Key key; // as listed: the scheduler changes a listed job's key only by listing it again
            uint64_t order;
            std::shared_ptr<Job> job;
        };
        struct ByRank
        {
            bool operator() (const Entry& a, const Entry& b) const noexcept
            {
                const auto c = compareKeys (a.key, b.key);
                return c != 0 ? c < 0 : a.order < b.order;
            }
        };
        using Entries = std::set<Entry, ByRank>;

        // After the jobs of its key.
        void add (std::shared_ptr<Job> job);
        // The job's entry leaves the list; null when it was not listed.
        std::shared_ptr<Job> remove (const Job* job);
        // From the highest rank down.
        template <typename Predicate>
        void removeIf (Predicate&& predicate)
        {
            for (auto it = entries.cend(); it != entries.cbegin();)
            {
                --it;
                if (predicate (it->job))
                    it = erase (it);
            }
        }
        void clear();

        bool isEmpty() const noexcept { return entries.empty(); }
        // From the lowest rank to the highest; rbegin() is the highest.
        Entries::const_iterator begin() const noexcept { return entries.begin(); }
        Entries::const_iterator end() const noexcept { return entries.end(); }
        Entries::const_reverse_iterator rbegin() const noexcept { return entries.rbegin(); }
        Entries::const_reverse_iterator rend() const noexcept { return entries.rend(); }

        uint64_t work = 0;

    private:
        Entries::const_iterator erase (Entries::const_iterator it);

        Entries entries;
        std::unordered_map<const Job*, Entries::const_iterator> places;
        uint64_t nextOrder = 0;
    };

    void insertSorted (std::shared_ptr<Job> job); // callers hold the pool lock
    void removeFromList (Job* job);                // callers hold the pool lock
    void createAffinityThread (std::shared_ptr<Job> job);
    // A pool thread's pick after a step: the next job, and sleepers woken for those still waiting.
    std::shared_ptr<Job> pickJobAfterStep (const Job* stepped);
    // Callers hold the pool lock and the key lock. Of equally ranked jobs, `stepped` goes first.
    std::shared_ptr<Job> takeNextJob (const Job* stepped = nullptr);
    void wakeSleepers();                // callers hold the pool lock
    // A pool thread that found nothing to pick looks once more as a sleeper, then sleeps until
    // there may be work; the job it found, if any.
    std::shared_ptr<Job> waitForWork (ThreadPoolThread& poolThread);
    // Message thread: joins and deletes an affinity thread that has ended.
    void removeAffinityThread (AffinityThread* thread);

    // Plain (not priority-inheriting) mutexes: every pool thread takes the pool lock around
    // each step, and a contended priority-inheriting lock always enters the kernel.
    mutable std::recursive_mutex poolLock;
    juce::OwnedArray<ThreadPoolThread> poolThreads;
    juce::OwnedArray<AffinityThread> affinityThreads;
    JobList jobs;
    std::atomic<int> poolRunning { 0 };
    std::atomic<int> runningCount { 0 };
    std::atomic<int> idlePoolThreads { 0 };
    std::atomic<int> idleWakeUps { 0 };
    std::atomic<int> rankedOutWaits { 0 };
    std::atomic<int> latePicks { 0 };
    // Affinity threads looking at their job's state or ranking, or sleeping on it.
    std::atomic<int> sleepingAffinityThreads { 0 };
    static constexpr int listedJobsRecheckMs = 100;
    // A ranked-out affinity thread is woken by every change of the ranking the scheduler sees;
    // the time-out bounds the cost of one it does not (a job cancelled outside it).
    static constexpr int rankedOutRecheckMs = 100;
    juce::Array<Key> affinityKeys;
    std::mutex keyLock;
    const int numPoolThreads;
    // Expires with the scheduler, so that a start posted for an affinity thread can tell.
    std::shared_ptr<bool> lifetime = std::make_shared<bool> (true);
    MessageThreadInbox<AffinityThread*> removeRequests { [this] (AffinityThread*& thread) { removeAffinityThread (thread); } };

    JUCE_DECLARE_NON_COPYABLE (Scheduler)
};
} // namespace LRS
