// The lock that makes one start of the studio its user's primary instance: an advisory lock on a
// file beside the hand-off channel's socket, in the user's private folder, so that nothing of it
// lands in a folder shared with other users or left behind by a start in a folder of its own (a
// test's). The system drops the lock when its holder ends, however it ends. Message thread only.
#pragma once

#include <juce_core/juce_core.h>

class InstanceLock
{
public:
    // The lock of the channel whose socket is that file; an empty file names no channel.
    explicit InstanceLock (const juce::File& socketFile);
    ~InstanceLock();

    InstanceLock (const InstanceLock&) = delete;
    InstanceLock& operator= (const InstanceLock&) = delete;

    // Takes the lock, trying for up to timeoutMs; true once this process holds it. Without a
    // channel (no private folder to keep one in) nothing can be handed over, so every start is
    // its own primary and this is true at once.
    bool enter (int timeoutMs);
    void exit();

    const juce::File& getFile() const noexcept { return file; }

private:
    juce::File file;
    int descriptor = -1;
    bool held = false;
};
