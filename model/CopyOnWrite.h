// Copy-on-write for state a document object shares with its copies.
#pragma once

#include <atomic>
#include <memory>

// Returns the shared value to change, first giving the owner a copy of its own while another
// owner still shares it. A copy may be read on another thread and let go there: seeing it gone,
// the fence orders its last reads before the changes made here.
template <typename T>
T& toChange (std::shared_ptr<T>& shared)
{
    if (shared.use_count() == 1)
        std::atomic_thread_fence (std::memory_order_acquire);
    else
        shared = std::make_shared<T> (*shared);
    return *shared;
}
