// Wakes a run that has held the message thread for the busy question's delay while it sits in
// a long built-in call, where the interpreter's own count of instructions is not consulted: one
// process-wide thread calls the run's arming function at its deadline. An arming function runs
// on the alarm's thread, so it touches nothing of the run but atomics and signals. Any thread.
#pragma once

#include <functional>

namespace ScriptRunAlarm
{
using Arm = std::function<void()>;

// Calls `arm` once, from the alarm's thread, after `delayMs` of the system clock; replaces what
// `owner` had set before.
void set (const void* owner, int delayMs, Arm arm);
// Once this returns, the owner's function is neither running nor called any more.
void cancel (const void* owner);
// Calls every function that is set at once, from the calling thread, whatever its deadline (a
// test saying that the time has passed).
void fireAll();
} // namespace ScriptRunAlarm
