#include "render/scheduling/TimeSliceWake.h"

#include "tools/testing/WaitBounds.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace LRS;

namespace TimeSliceWakeTests
{
// A client whose slices wait far longer than any test does: a next slice within the test's
// patience comes only through a wake.
struct SlowClient : juce::TimeSliceClient
{
    enum class WakeAt
    {
        none,
        duringTheSlice,       // before the slice reads the flag
        afterTheSliceReadsIt, // between that reading and the thread storing the next call
    };

    explicit SlowClient (juce::TimeSliceThread& t) : thread (t) {}

    int useTimeSlice() override
    {
        wake.sliceStarting();
        const auto at = wakeAt.exchange (WakeAt::none);
        if (at == WakeAt::duringTheSlice)
            wake.wake();
        const auto result = wake.sliceEnding (10 * 60 * 1000);
        if (at == WakeAt::afterTheSliceReadsIt)
            wake.wake();
        {
            const std::scoped_lock sl (lock);
            ++slices;
        }
        sliced.notify_all();
        return result;
    }

    // False when the slice count did not reach `count` within the test's patience.
    bool awaitSlices (int count)
    {
        std::unique_lock hold (lock);
        return sliced.wait_for (hold, std::chrono::milliseconds (ql::testing::eventTimeoutMs), [&] { return slices >= count; });
    }

    int getSlices()
    {
        const std::scoped_lock sl (lock);
        return slices;
    }

    juce::TimeSliceThread& thread;
    TimeSliceWake wake { thread, *this };
    std::atomic<WakeAt> wakeAt { WakeAt::none };
    std::mutex lock;
    std::condition_variable sliced;
    int slices = 0;
};
} // namespace TimeSliceWakeTests

using namespace TimeSliceWakeTests;

// The thread stores a client's next call after its slice, over a move made meanwhile: a wake
// at any moment runs the next slice all the same.
TEST (TimeSliceWake, AWakeAtAnyMomentRunsTheNextSlice)
{
    using WakeAt = SlowClient::WakeAt;
    struct Case
    {
        const char* moment;
        WakeAt at;
    };
    for (const auto& c : { Case { "between slices", WakeAt::none }, Case { "during a slice", WakeAt::duringTheSlice },
                           Case { "after the slice read the flag", WakeAt::afterTheSliceReadsIt } })
    {
        SCOPED_TRACE (c.moment);
        juce::TimeSliceThread thread ("wake test");
        thread.startThread();
        SlowClient client (thread);
        thread.addTimeSliceClient (&client);
        ASSERT_TRUE (client.awaitSlices (1)) << "the first slice";

        for (int round = 0; round < 20; ++round)
        {
            const auto before = client.getSlices();
            if (c.at == WakeAt::none)
            {
                client.wake.wake();
            }
            else
            {
                // The wake comes from inside the next slice, which a first wake starts.
                client.wakeAt = c.at;
                client.wake.wake();
                ASSERT_TRUE (client.awaitSlices (before + 1)) << "the slice that wakes, round " << round;
            }
            ASSERT_TRUE (client.awaitSlices (c.at == WakeAt::none ? before + 1 : before + 2)) << "the slice after the wake, round " << round;
        }
        thread.removeTimeSliceClient (&client);
        thread.stopThread (-1);
    }
}
