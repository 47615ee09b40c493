// The channel through which a second start of the studio hands its request (a file to open or
// install) to the running instance of the same user: a Unix-domain socket in a folder only that
// user can enter. The running instance accepts a connection only from a process of its own user,
// reads one line, lets the message thread carry it out and answers whether it did; the sender
// quits only after a positive answer. A sender that stops waiting withdraws its request instead of
// hanging up, and the one answer it then reads says who carries the request out: the running
// instance, when its message thread took the request first, or the sender.
#pragma once

#include <juce_events/juce_events.h>

#include <functional>

class LocalHandOffChannel : private juce::Thread
{
public:
    static constexpr int maxMessageBytes = 16384;

    // Called on the message thread with the received line; true when the request was carried out.
    using Receiver = std::function<bool (const juce::String& message)>;

    // Points at which a test holds the listening thread, to place the message thread's take of a
    // request against its sender's withdrawal. Called on the listening thread.
    struct Hooks
    {
        std::function<void()> requestQueued;  // the request waits for the message thread
        std::function<void()> withdrawalSeen; // its sender withdrew it; it is not taken back yet
    };

    // Listens on the socket file (replacing a stale one) until destroyed, which happens on the
    // message thread.
    LocalHandOffChannel (const juce::File& socketFile, Receiver receiver, Hooks hooks = {});
    ~LocalHandOffChannel() override;

    bool isListening() const noexcept { return listening; }

    // Waits until the answer can be read from the socket; false when the sender stops waiting first.
    using AwaitAnswer = std::function<bool (int socket)>;

    // Sends one line and waits at most timeoutMs for the answer, then withdraws the request and
    // reads the final answer; true only when the receiver carried the request out, in which case
    // the sender must not. Must not be called on the message thread of the same process as the
    // listener (the listener needs it to answer).
    static bool send (const juce::File& socketFile, const juce::String& message, int timeoutMs);
    static bool send (const juce::File& socketFile, const juce::String& message, const AwaitAnswer& awaitAnswer);

    // "<application id>.socket" in $XDG_RUNTIME_DIR when that folder is private to this user,
    // else in a private folder of this user under /tmp; no file when no private folder can be had.
    static juce::File getSocketFile (const juce::String& applicationId);

private:
    void run() override;
    void serve (int connection);

    juce::File socketFile;
    Receiver receiver;
    Hooks hooks;
    // Cleared on destruction (message thread), so a request still queued finds no receiver.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    int listenSocket = -1;
    int wakePipe[2] = { -1, -1 }; // written once, to end the listening thread
    bool listening = false;
};
