// A cooperative thread of the message thread with a stack of its own, on which a script run
// can stop in the middle (waiting for a dialog's answer) and be entered again later. Only
// the thread that created it enters it. It must not be destroyed while suspended: its owner
// first makes the suspended code return (by entering it with a request to cancel).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

class ScriptCothread
{
public:
    ScriptCothread (size_t stackBytes, std::function<void()> body);
    ~ScriptCothread();

    ScriptCothread (const ScriptCothread&) = delete;
    ScriptCothread& operator= (const ScriptCothread&) = delete;

    // From the creating thread: runs the body until it suspends or returns.
    void enter();
    // From the body: back to whoever entered; returns when entered again.
    void suspend();

    bool isSuspended() const noexcept { return started && ! finished; }
    bool hasFinished() const noexcept { return finished; }

private:
    struct Fibers;
    std::unique_ptr<Fibers> fibers;
    std::function<void()> body;
    bool started = false, finished = false;
};
