#pragma once
// A one-byte spin lock and a readers-writer spin lock built on it, for short critical sections
// such as kernel-cache lookups. Waiting threads yield the processor. Neither lock is
// reentrant; the readers-writer lock is not upgradable.

#include <atomic>
#include <cstdint>

namespace hnni {

using spinlock_byte = std::atomic<std::uint8_t>;

void spinlock_lock(spinlock_byte* lock);
void spinlock_unlock(spinlock_byte* lock);
bool spinlock_try_lock(spinlock_byte* lock);

class rw_spinlock {
public:
    void lock_shared();
    void unlock_shared();
    void lock();
    void unlock();

private:
    int m_readers = 0; // guarded by m_spin
    int m_writers = 0; // guarded by m_spin
    spinlock_byte m_spin{0};
};

} // namespace hnni
