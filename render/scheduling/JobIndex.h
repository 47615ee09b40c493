// The jobs of one job manager, indexed the ways its scheduling looks for them: in ascending key
// order (jobs of equal keys in the order they were submitted), by key and start, by key and end,
// and by where they lie (the jobs starting before a chunk, or meeting a range), so that the work
// of one change grows with the jobs it meets, not with all there are. An entry's start may lag
// behind its job's nextChunk, which render threads advance: the manager brings it up to date
// (`update`) whenever it visits the job. The manager's lock guards the index.
#pragma once

#include "render/scheduling/RenderJob.h"

#include <limits>
#include <set>
#include <unordered_map>
#include <vector>

namespace LRS
{
class JobIndex
{
public:
    struct Entry
    {
        std::weak_ptr<RenderJob> job;
        const RenderJob* identity;
        uint64_t order; // of submission
        Scheduler::Key key;
        int start, end;
    };

    void add (const std::shared_ptr<RenderJob>& job);
    // Reads the job's key, nextChunk and endChunk again.
    void update (const RenderJob& job);
    void remove (const Entry& entry);
    void clear();
    Entry* find (const RenderJob& job) const;
    size_t size() const noexcept { return entries.size(); }

    // Entries in ascending key order, from the first of the given kind on (0 for all).
    std::vector<Entry*> inKeyOrder (int fromKind = 0, int toKind = 0xffff) const;
    // Entries of the key starting (or ending) at a chunk, in the order of submission, from the
    // first submitted after `after` on.
    Entry* firstStartingAt (Scheduler::Key key, int chunk, uint64_t after) const;
    Entry* firstEndingAt (Scheduler::Key key, int chunk, uint64_t after) const;
    // Entries starting before `before` whose end lies beyond `endAfter`, in no set order.
    std::vector<Entry*> startingBefore (int before, int endAfter = std::numeric_limits<int>::lowest()) const;

private:
    struct KeyOrder
    {
        bool operator() (const Entry* a, const Entry* b) const noexcept;
    };
    struct KeyStartOrder
    {
        bool operator() (const Entry* a, const Entry* b) const noexcept;
    };
    struct KeyEndOrder
    {
        bool operator() (const Entry* a, const Entry* b) const noexcept;
    };
    struct StartOrder
    {
        bool operator() (const Entry* a, const Entry* b) const noexcept;
    };

    void insert (Entry* entry);
    void erase (Entry* entry);
    // The furthest end of the entries below each node of a tree over the start chunks.
    void placeInTree (int start);
    void growTree (int start);
    void collectStartingBefore (size_t node, int lo, int hi, int before, int endAfter, std::vector<Entry*>& out) const;

    std::unordered_map<const RenderJob*, std::unique_ptr<Entry>> entries;
    std::set<Entry*, KeyOrder> byKey;
    std::set<Entry*, KeyStartOrder> byKeyStart;
    std::set<Entry*, KeyEndOrder> byKeyEnd;
    std::set<Entry*, StartOrder> byStart;
    std::vector<int> furthestEnd; // heap layout, leaves from `leaves` on; lowest() when empty
    size_t leaves = 0;
    uint64_t nextOrder = 1; // 0 is before every entry
};
} // namespace LRS
