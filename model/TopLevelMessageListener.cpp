/*
 * Keeps the process-wide lists of listeners, one per priority, and walks them for delivery.
 * Construction and destruction change the lists under the exclusive lock, while a walk holds the
 * shared lock.
 */
#include "model/TopLevelMessageListener.h"

#include "model/SharedSpinLock.h"

#include <algorithm>
#include <array>
#include <vector>

namespace
{
struct ListenerLists
{
    SharedSpinLock lock;
    std::array<std::vector<TopLevelMessageListener*>, 3> byPriority; // index = priority
};

ListenerLists& getLists()
{
    // Built on first use, so a listener constructed during static initialisation already finds the
    // lists ready.
    static ListenerLists lists;
    return lists;
}
} // namespace

TopLevelMessageListener::TopLevelMessageListener (int32_t listenerPriority) : priority (listenerPriority)
{
    if (priority < 0 || priority > 2)
        return;

    auto& lists = getLists();
    const SharedSpinLock::ScopedWrite sw (lists.lock);
    lists.byPriority[(size_t) priority].push_back (this);
}

TopLevelMessageListener::~TopLevelMessageListener()
{
    auto& lists = getLists();
    const SharedSpinLock::ScopedWrite sw (lists.lock);
    // A priority outside 0 to 2 was never registered. It is mapped to list 2 to keep the index in
    // range: priority 7 searches list 2, finds nothing and erases nothing.
    auto& list = lists.byPriority[(size_t) (priority == 0 || priority == 1 ? priority : 2)];
    list.erase (std::remove (list.begin(), list.end(), this), list.end());
}

void TopLevelMessageListener::forEachListener (const std::function<void (TopLevelMessageListener&)>& visit)
{
    auto& lists = getLists();
    const SharedSpinLock::ScopedRead sr (lists.lock);

    for (auto priority = 2; priority >= 0; --priority)
    {
        const auto& list = lists.byPriority[(size_t) priority];
        const auto count = list.size(); // the end seen at the start of the walk
        for (size_t i = 0; i < count; ++i)
            visit (*list[i]);
    }
}
