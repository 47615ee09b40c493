// Wakes a client of a time-slice thread so that its next slice runs at once, whenever the wake
// comes. The thread sets a client's next call from the slice's result after the slice has
// returned, over a move to the front made meanwhile: so a wake is also a flag, which the slice
// reads before it returns its wait, and a wake that comes after that reading is passed on by a
// relay, a second client of the thread whose slice runs only once the first one's next call is
// stored. wake() on any thread; sliceStarting and sliceEnding in the client's slice only.
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace LRS
{
class TimeSliceWake
{
public:
    // The client is added to and removed from the thread by its owner, the relay by this.
    TimeSliceWake (juce::TimeSliceThread& thread, juce::TimeSliceClient& client);
    // Waits for a relay slice under way.
    ~TimeSliceWake();

    // Any thread, after the change the slice is to see; takes only the thread's list lock.
    void wake();

    // The first step of the client's slice.
    void sliceStarting() noexcept { woken.exchange (false); }
    // What the client's slice returns instead of `wait`: 0 when a wake came during the slice.
    int sliceEnding (int wait) const noexcept { return wait > 0 && woken.load() ? 0 : wait; }

private:
    struct Relay : juce::TimeSliceClient
    {
        explicit Relay (TimeSliceWake& w) : owner (w) {}
        int useTimeSlice() override;
        TimeSliceWake& owner;
    };

    juce::TimeSliceThread& thread;
    juce::TimeSliceClient& client;
    std::atomic<bool> woken { false };
    Relay relay { *this };

    JUCE_DECLARE_NON_COPYABLE (TimeSliceWake)
};
} // namespace LRS
