#include "render/scheduling/TimeSliceWake.h"

namespace LRS
{
namespace TimeSliceWakeRelay
{
// The relay has nothing to do but pass wakes on: it sleeps as long as the thread lets it.
constexpr int idleMs = 60 * 60 * 1000;
} // namespace TimeSliceWakeRelay

TimeSliceWake::TimeSliceWake (juce::TimeSliceThread& t, juce::TimeSliceClient& c)
    : thread (t), client (c)
{
    thread.addTimeSliceClient (&relay, TimeSliceWakeRelay::idleMs);
}

TimeSliceWake::~TimeSliceWake()
{
    thread.removeTimeSliceClient (&relay);
}

void TimeSliceWake::wake()
{
    woken.store (true);
    thread.moveToFrontOfQueue (&client);
    thread.moveToFrontOfQueue (&relay);
}

int TimeSliceWake::Relay::useTimeSlice()
{
    // The client's slice has returned and its next call is stored: a wake it missed moves it now.
    if (owner.woken.load())
        owner.thread.moveToFrontOfQueue (&owner.client);
    return TimeSliceWakeRelay::idleMs;
}
} // namespace LRS
