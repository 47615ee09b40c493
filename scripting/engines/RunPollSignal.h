// Tells a script engine's thread that a run's deadline has passed, even while it sits in a long
// built-in call: a timer of the system (RunPollTimer) sends a signal to that thread at the
// deadline, and the handler raises a flag that the engine's polls read, and runs the engine's
// action if one was set (Lua has its running thread poll at its next instruction so). No thread
// of ours waits for the deadline, and nothing touches an interpreter's state from another
// thread.
#pragma once

#include <pthread.h>

#include <csignal>

namespace RunPollSignal
{
// Ignored by default, so a stray one does no harm; nothing else in the studio uses it.
inline constexpr int number = SIGURG;

// What the handler does after raising the flag: only what a signal handler may.
using Action = void (*)();

// Installs the handler, once.
void install();
// The action of every later signal (null for none); returns the one it replaces.
Action setAction (Action action);
// Whether a signal has come since the request was last cleared.
bool isRequested();
void clearRequest();
// Sends the signal to `thread` now, as a timer does at its deadline: a test's way of saying that
// the deadline has passed, from any thread.
void send (pthread_t thread);
} // namespace RunPollSignal
