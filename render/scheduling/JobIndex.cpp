/*
 * Holds one heap-allocated entry per job in a hash map, with raw pointers to it in four ordered
 * sets and a max tree over start chunks. Adding, updating and removing all go through one insert
 * and erase pair, which keeps the sets and the tree in step. Queries search a set with a throwaway
 * entry built on the stack, or descend the tree to skip starts whose jobs all end too early. The
 * sets sort by fields inside the entries, so a listed entry must be erased before those fields
 * change.
 */
#include "render/scheduling/JobIndex.h"

namespace LRS
{
namespace
{
constexpr int none = std::numeric_limits<int>::lowest();

int compareKeys (Scheduler::Key a, Scheduler::Key b) noexcept { return Scheduler::compareKeys (a, b); }

// An order of 0 sorts before each real entry that is otherwise equal, as numbering starts at 1.
JobIndex::Entry probe (Scheduler::Key key, int start, int end, uint64_t order)
{
    return { {}, nullptr, order, key, start, end };
}
} // namespace

bool JobIndex::KeyOrder::operator() (const Entry* a, const Entry* b) const noexcept
{
    if (const auto c = compareKeys (a->key, b->key); c != 0)
        return c < 0;
    // The order is unique, so the set never drops a job as a duplicate of another with the same
    // key.
    return a->order < b->order;
}

bool JobIndex::KeyStartOrder::operator() (const Entry* a, const Entry* b) const noexcept
{
    if (const auto c = compareKeys (a->key, b->key); c != 0)
        return c < 0;
    if (a->start != b->start)
        return a->start < b->start;
    return a->order < b->order;
}

bool JobIndex::KeyEndOrder::operator() (const Entry* a, const Entry* b) const noexcept
{
    if (const auto c = compareKeys (a->key, b->key); c != 0)
        return c < 0;
    if (a->end != b->end)
        return a->end < b->end;
    return a->order < b->order;
}

bool JobIndex::StartOrder::operator() (const Entry* a, const Entry* b) const noexcept
{
    if (a->start != b->start)
        return a->start < b->start;
    return a->order < b->order;
}

void JobIndex::add (const std::shared_ptr<RenderJob>& job)
{
    // A job may take the address of one that has gone but is still listed here.
    if (auto* old = find (*job))
        remove (*old);
    auto entry = std::make_unique<Entry> (Entry { job, job.get(), nextOrder++, job->key.load(), job->getNextChunk(), job->getEndChunk() });
    insert (entry.get());
    // Moving the unique_ptr leaves the entry at its address, so the pointers already in the sets
    // stay valid.
    entries.emplace (job.get(), std::move (entry));
}

void JobIndex::update (const RenderJob& job)
{
    auto* entry = find (job);
    if (entry == nullptr)
        return;
    const auto key = job.key.load();
    // Read once into locals, so that the values compared are the ones stored even if a render
    // thread advances the job meanwhile.
    const auto start = job.getNextChunk(), end = job.getEndChunk();
    if (entry->key == key && entry->start == start && entry->end == end)
        return;
    // Must run while the old values are in place, since they locate the entry in the sets and name
    // its leaf. The order is kept, so the job holds its rank among equals.
    erase (entry);
    entry->key = key;
    entry->start = start;
    entry->end = end;
    insert (entry);
}

void JobIndex::remove (const Entry& entry)
{
    const auto it = entries.find (entry.identity);
    if (it == entries.end())
        return;
    // Unlisted before the map frees it; the caller's reference may be to this very entry and
    // dangles afterwards.
    erase (it->second.get());
    entries.erase (it);
}

void JobIndex::clear()
{
    byKey.clear();
    byKeyStart.clear();
    byKeyEnd.clear();
    byStart.clear();
    entries.clear();
    std::fill (furthestEnd.begin(), furthestEnd.end(), none);
}

JobIndex::Entry* JobIndex::find (const RenderJob& job) const
{
    const auto it = entries.find (&job);
    return it != entries.end() ? it->second.get() : nullptr;
}

void JobIndex::insert (Entry* entry)
{
    byKey.insert (entry);
    byKeyStart.insert (entry);
    byKeyEnd.insert (entry);
    byStart.insert (entry);
    // Comes after byStart has the entry, because the leaf is recomputed from that set.
    placeInTree (entry->start);
}

void JobIndex::erase (Entry* entry)
{
    byKey.erase (entry);
    byKeyStart.erase (entry);
    byKeyEnd.erase (entry);
    byStart.erase (entry);
    placeInTree (entry->start);
}

// Returns a snapshot, so the caller may reindex or remove the entry it is visiting without
// upsetting the walk.
std::vector<JobIndex::Entry*> JobIndex::inKeyOrder (int fromKind, int toKind) const
{
    std::vector<Entry*> result;
    auto low = probe (Scheduler::makeKey (fromKind, std::numeric_limits<int16_t>::min()), 0, 0, 0);
    for (auto it = byKey.lower_bound (&low); it != byKey.end() && Scheduler::kindOf ((*it)->key) <= toKind; ++it)
        result.push_back (*it);
    return result;
}

// Passing the last result's order steps to the next match without holding an iterator. With orders
// 3 and 7 at the chunk, after 0 gives 3, after 3 gives 7, and after 7 gives null.
JobIndex::Entry* JobIndex::firstStartingAt (Scheduler::Key key, int chunk, uint64_t after) const
{
    auto low = probe (key, chunk, 0, after);
    const auto it = byKeyStart.upper_bound (&low);
    return it != byKeyStart.end() && (*it)->key == key && (*it)->start == chunk ? *it : nullptr;
}

JobIndex::Entry* JobIndex::firstEndingAt (Scheduler::Key key, int chunk, uint64_t after) const
{
    auto low = probe (key, 0, chunk, after);
    const auto it = byKeyEnd.upper_bound (&low);
    return it != byKeyEnd.end() && (*it)->key == key && (*it)->end == chunk ? *it : nullptr;
}

std::vector<JobIndex::Entry*> JobIndex::startingBefore (int before, int endAfter) const
{
    std::vector<Entry*> result;
    if (leaves > 0)
        collectStartingBefore (1, 0, (int) leaves, before, endAfter, result);
    return result;
}

void JobIndex::collectStartingBefore (size_t node, int lo, int hi, int before, int endAfter, std::vector<Entry*>& out) const
{
    // The node covers starts in [lo, hi). An empty subtree holds the lowest int, so it is cut even
    // with the default endAfter.
    if (lo >= before || furthestEnd[node] <= endAfter)
        return;
    if (node >= leaves)
    {
        // The leaf knows only its furthest end, so each entry with this start is tested by itself.
        auto low = probe (0, lo, 0, 0);
        for (auto it = byStart.lower_bound (&low); it != byStart.end() && (*it)->start == lo; ++it)
            if ((*it)->end > endAfter)
                out.push_back (*it);
        return;
    }
    const auto mid = lo + (hi - lo) / 2;
    collectStartingBefore (2 * node, lo, mid, before, endAfter, out);
    collectStartingBefore (2 * node + 1, mid, hi, before, endAfter, out);
}

void JobIndex::placeInTree (int start)
{
    jassert (start >= 0);
    start = std::max (0, start);
    growTree (start);
    int furthest = none;
    auto low = probe (0, start, 0, 0);
    for (auto it = byStart.lower_bound (&low); it != byStart.end() && (*it)->start == start; ++it)
        furthest = std::max (furthest, (*it)->end);
    // With 64 leaves, start 5 is node 69, and its ancestors are 34, 17, 8, 4, 2 and 1.
    auto node = leaves + (size_t) start;
    furthestEnd[node] = furthest;
    for (node /= 2; node >= 1; node /= 2)
        furthestEnd[node] = std::max (furthestEnd[2 * node], furthestEnd[2 * node + 1]);
}

void JobIndex::growTree (int start)
{
    if ((size_t) start < leaves)
        return;
    // Doubled, so that a scope growing chunk by chunk rebuilds the tree a logarithmic number of times.
    auto grown = std::max<size_t> (64, leaves);
    while (grown <= (size_t) start)
        grown *= 2;
    leaves = grown;
    furthestEnd.assign (2 * leaves, none);
    for (const auto* entry : byStart)
    {
        auto& leaf = furthestEnd[leaves + (size_t) std::max (0, entry->start)];
        leaf = std::max (leaf, entry->end);
    }
    // Runs downwards so that both children are final before their parent reads them.
    for (auto node = leaves - 1; node >= 1; --node)
        furthestEnd[node] = std::max (furthestEnd[2 * node], furthestEnd[2 * node + 1]);
}
} // namespace LRS
