// Things that are not files, put where a reader expects one: a FIFO (opening it to read waits
// for a writer) and a link to /dev/zero (it never ends). Tests of every reader of files from
// outside put them in a file's place.
#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <thread>

namespace ql::testing
{
// Makes a FIFO at the path (false when it cannot).
bool makeFifo (const juce::File& path);
// Makes a link to /dev/zero at the path (false when it cannot).
bool makeEndlessFile (const juce::File& path);

// While it lives, a reader that waits on one of the FIFOs for longer than the event bound is
// released (the writing ends are opened and closed, so that it reads an empty file), and
// released() says so: the read would have held its caller.
class FifoRelease
{
public:
    explicit FifoRelease (std::initializer_list<juce::File> fifos);
    ~FifoRelease();

    bool released() const;

private:
    const juce::Array<juce::File> fifos;
    mutable std::mutex lock; // guards ended and hadToRelease
    std::condition_variable wake;
    bool ended = false, hadToRelease = false;
    std::thread watcher;
};
} // namespace ql::testing
