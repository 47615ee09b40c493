// A growable table of per-block reader/writer locks: readers copy a block, write sessions hold
// short runs of blocks, and resizing waits until the blocks it removes are free. Blocked callers
// wait on an event in 5 ms steps. Any thread; the slot lock guards every slot and the array.
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

class SlotLockTable
{
public:
    SlotLockTable() = default;

    int getNumSlots() const;
    // Shrinking waits until nobody holds a slot being removed.
    void setNumSlots (int count);

    bool tryLockRead (int index);
    bool lockRead (int index); // false only when the index is or becomes invalid
    void unlockRead (int index);

    bool tryLockWrite (int index);
    bool lockWrite (int index);
    void unlockWrite (int index);

    // Takes [start, min(end, slot count)) all at once; returns the end taken, or start.
    int lockWriteRange (int start, int end);
    void unlockWriteRange (int start, int end);

private:
    struct Slot
    {
        int readers = 0;
        bool writing = false;
    };

    // Releases the slot lock for one wait step on the event, then takes it again.
    void waitStep (juce::WaitableEvent& event, juce::ScopedLock& held);

    const int waitStepMs = 5;
    juce::CriticalSection slotLock;
    juce::CriticalSection resizeLock;
    juce::WaitableEvent freeEvent;
    juce::WaitableEvent removalEvent;
    std::vector<Slot> slots;

    JUCE_DECLARE_NON_COPYABLE (SlotLockTable)
};
