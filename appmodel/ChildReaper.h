// Reaps child processes nobody waits for any more, so that none stays a zombie: an opener still
// running when its watch ends, and the children the framework starts and leaves behind (it asks
// gsettings for the desktop's settings and stops waiting after a moment). An ended child is
// reaped from the message loop, which sleeps until one ends. Message thread only.
#pragma once

#include <juce_events/juce_events.h>

#include <sys/types.h>

#include <vector>

namespace ChildReaper
{
// Waits for the child to end, then reaps it. Its exit status is of no interest to anyone.
void reapWhenEnded (pid_t child);

// Hands every child of this process not yet handed over to reapWhenEnded. Only for children no
// live owner still waits for: the one who reaps first takes the exit status.
void adoptChildren();

// The process's children, running or ended but not yet reaped.
std::vector<pid_t> findChildren();
} // namespace ChildReaper
