// Tells a script engine's thread that a run's deadline has passed, even while it sits in a long
// built-in call: a timer of the system (RunPollTimer) sends a signal to that thread at the
// deadline, and the handler raises a flag that the engine's polls read, and runs the engine's
// action if one was set (Lua has its running thread poll at its next instruction so). No thread
// of ours waits for the deadline, and nothing touches an interpreter's state from another
// thread. The signal may be held back on the thread (a mask inherited from whoever started the
// studio, or set by a library) or taken by another program's handler: a run opens it on its
// thread, puts the studio's handler back in place with the other one behind it, and asks
// whether it still reaches the thread where a library may have run.
#pragma once

#include <pthread.h>

#include <csignal>

namespace RunPollSignal
{
// Ignored by default; another program in the process may handle it too (some runtimes do), and
// gets every one of them that is not the studio's.
inline constexpr int number = SIGURG;
// What the studio's own signals carry, so that they are told from another program's.
inline constexpr int ownValue = 0x514c5255;

// What the handler does after raising the flag: only what a signal handler may.
using Action = void (*)();

// Makes the studio's handler the one installed, if it is not: the one found in its place is
// called for every signal that is not the studio's. Message thread only.
void install();
// The action of every later signal (null for none); returns the one it replaces.
Action setAction (Action action);
// Whether a signal has come since the request was last cleared.
bool isRequested();
void clearRequest();
// Sends the signal to `thread` now, as a timer does at its deadline: a test's way of saying that
// the deadline has passed, from any thread.
void send (pthread_t thread);

// Lets the signal through on the calling thread; true when it was held back there until now.
bool openOnThisThread();
// Holds it back on the calling thread again.
void closeOnThisThread();
// Whether a signal sent to the calling thread now is handled at once by the studio's handler.
bool reachesThisThread();
} // namespace RunPollSignal
