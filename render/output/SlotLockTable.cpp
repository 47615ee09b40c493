/*
 * Counts readers and flags a writer per slot, with one lock over the whole array. A blocked caller
 * sleeps in waitStep, which lets go of that lock, then tests its index and slot again from the
 * start. Unlocking signals two events, one for callers wanting a slot and one for a shrink in
 * progress, so neither takes the other's wake.
 */
#include "render/output/SlotLockTable.h"

int SlotLockTable::getNumSlots() const
{
    const juce::ScopedLock sl (slotLock);
    return (int) slots.size();
}

void SlotLockTable::waitStep (juce::WaitableEvent& event, juce::ScopedLock&)
{
    // The array may be resized while the lock is open, so callers must look their slot up again
    // afterwards.
    const juce::ScopedUnlock unlocked (slotLock);
    event.wait (waitStepMs);
}

void SlotLockTable::setNumSlots (int count)
{
    // Held throughout, so oldCount stays true while the slot lock is released in waitStep. It is
    // taken before the slot lock.
    const juce::ScopedLock resizing (resizeLock);
    juce::ScopedLock sl (slotLock);
    count = juce::jmax (0, count);
    const auto oldCount = (int) slots.size();

    if (count > oldCount)
    {
        slots.resize ((size_t) count);
    }
    else if (count < oldCount)
    {
        // Mark the tail one slot at a time; a marked slot can no longer be taken.
        for (int i = count; i < oldCount; ++i)
        {
            while (slots[(size_t) i].writing || slots[(size_t) i].readers > 0)
                waitStep (removalEvent, sl);
            slots[(size_t) i].writing = true;
        }
        slots.resize ((size_t) count);
    }

    // Wakes a caller waiting on a removed slot, which then finds its index past the end and gives
    // up.
    freeEvent.signal();
}

bool SlotLockTable::tryLockRead (int index)
{
    const juce::ScopedLock sl (slotLock);
    if (index >= (int) slots.size())
    {
        freeEvent.signal();
        return false;
    }
    auto& slot = slots[(size_t) index];
    if (slot.writing)
        return false;
    ++slot.readers;
    return true;
}

bool SlotLockTable::lockRead (int index)
{
    juce::ScopedLock sl (slotLock);
    while (index < (int) slots.size())
    {
        auto& slot = slots[(size_t) index];
        if (! slot.writing)
        {
            ++slot.readers;
            return true;
        }
        waitStep (freeEvent, sl);
    }
    // The event wakes one waiter per signal, so a caller that gives up passes the wake on.
    freeEvent.signal();
    return false;
}

void SlotLockTable::unlockRead (int index)
{
    const juce::ScopedLock sl (slotLock);
    if (index >= (int) slots.size())
        return;
    if (--slots[(size_t) index].readers == 0)
    {
        freeEvent.signal();
        removalEvent.signal();
    }
}

bool SlotLockTable::tryLockWrite (int index)
{
    const juce::ScopedLock sl (slotLock);
    if (index >= (int) slots.size())
    {
        freeEvent.signal();
        return false;
    }
    auto& slot = slots[(size_t) index];
    if (slot.writing || slot.readers > 0)
        return false;
    slot.writing = true;
    return true;
}

bool SlotLockTable::lockWrite (int index)
{
    juce::ScopedLock sl (slotLock);
    while (index < (int) slots.size())
    {
        auto& slot = slots[(size_t) index];
        if (! slot.writing && slot.readers == 0)
        {
            slot.writing = true;
            return true;
        }
        waitStep (freeEvent, sl);
    }
    freeEvent.signal();
    return false;
}

void SlotLockTable::unlockWrite (int index)
{
    const juce::ScopedLock sl (slotLock);
    if (index >= (int) slots.size())
        return;
    slots[(size_t) index].writing = false;
    freeEvent.signal();
    removalEvent.signal();
}

int SlotLockTable::lockWriteRange (int start, int end)
{
    juce::ScopedLock sl (slotLock);
    for (;;)
    {
        if (start >= (int) slots.size())
        {
            freeEvent.signal();
            return start;
        }
        // Worked out afresh on each pass, since a shrink may have happened during the wait. With
        // 10 slots, a request for [8, 12) takes [8, 10) and returns 10.
        const auto e = juce::jmin (end, (int) slots.size());
        if (start >= e)
            return start;

        bool free = true;
        for (int i = start; i < e; ++i)
            free = free && ! slots[(size_t) i].writing && slots[(size_t) i].readers == 0;

        // Nothing is marked until the whole run is free, so two overlapping requests cannot each
        // hold a part and wait for the other.
        if (free)
        {
            for (int i = start; i < e; ++i)
                slots[(size_t) i].writing = true;
            return e;
        }
        waitStep (freeEvent, sl);
    }
}

// Clears the marks without checking who set them, so pass the end that lockWriteRange returned.
void SlotLockTable::unlockWriteRange (int start, int end)
{
    const juce::ScopedLock sl (slotLock);
    for (int i = juce::jmax (0, start); i < end && i < (int) slots.size(); ++i)
        slots[(size_t) i].writing = false;
    freeEvent.signal();
    removalEvent.signal();
}
