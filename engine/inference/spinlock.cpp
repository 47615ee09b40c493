/*
 * Builds a byte lock from an atomic exchange, and shared and exclusive locking from two counts
 * guarded by that byte. The readers-writer methods hold the byte only while they check or change
 * the counts, not during the caller's critical section, so a waiter releases it and yields before
 * looking again.
 */
#include "engine/inference/spinlock.h"

#include <sched.h>

namespace hnni {

void spinlock_lock(spinlock_byte* lock)
{
    while (lock->exchange(1, std::memory_order_seq_cst) != 0) {
        // Waiting on plain loads avoids writing to the contended byte; the exchange is retried
        // only once a 0 has been seen.
        while (lock->load(std::memory_order_relaxed) != 0)
            sched_yield();
    }
}

void spinlock_unlock(spinlock_byte* lock)
{
    // Release ordering makes the writes of the critical section visible to the thread whose
    // exchange reads this 0.
    lock->store(0, std::memory_order_release);
}

bool spinlock_try_lock(spinlock_byte* lock)
{
    if (lock->load(std::memory_order_relaxed) != 0)
        return false;
    return lock->exchange(1, std::memory_order_seq_cst) == 0;
}

void rw_spinlock::lock_shared()
{
    for (;;) {
        spinlock_lock(&m_spin);
        if (m_writers == 0) {
            ++m_readers;
            spinlock_unlock(&m_spin);
            return;
        }
        spinlock_unlock(&m_spin);
        sched_yield();
    }
}

void rw_spinlock::unlock_shared()
{
    spinlock_lock(&m_spin);
    --m_readers;
    spinlock_unlock(&m_spin);
}

void rw_spinlock::lock()
{
    for (;;) {
        spinlock_lock(&m_spin);
        // Both counts must be 0, so m_writers never exceeds 1 and a writer never overlaps readers.
        if (m_readers + m_writers == 0) {
            ++m_writers;
            spinlock_unlock(&m_spin);
            return;
        }
        spinlock_unlock(&m_spin);
        sched_yield();
    }
}

void rw_spinlock::unlock()
{
    spinlock_lock(&m_spin);
    --m_writers;
    spinlock_unlock(&m_spin);
}

} // namespace hnni
