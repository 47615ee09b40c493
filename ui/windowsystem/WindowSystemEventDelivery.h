// Hands every event the window system has sent to the windows as soon as the X library has it.
// The framework's loop reads the X connection only when unread bytes wait on it; an event the
// library read off the connection earlier, while it waited for a reply (a window destroyed, a
// window raised, a paint flushed), would stay in the library's queue until the next byte came in,
// which in an idle program is the user's next gesture: a click, an expose or a focus change went
// missing until then. While one of these lives, such an event is handed over on the loop's next
// turn. Made and destroyed on the message thread, while the framework's GUI is initialised.
#pragma once

class WindowSystemEventDelivery
{
public:
    // Connects to the window system if the framework has not yet; without one it does nothing.
    WindowSystemEventDelivery();
    ~WindowSystemEventDelivery();

    WindowSystemEventDelivery (const WindowSystemEventDelivery&) = delete;
    WindowSystemEventDelivery& operator= (const WindowSystemEventDelivery&) = delete;

    // Makes the framework's outermost loop take one more turn. A loop that ran a nested loop
    // (a script's "Script Running" question) can come back saying it dispatched nothing, the
    // framework's record of what it called being shared with the nested one: it then sleeps
    // again without looking at its quit flag, and a quit set meanwhile waits for an event that,
    // with every window gone, never comes.
    void wakeDispatchLoop();

private:
    void deliverQueuedEvents();

    struct _XDisplay* display = nullptr;
    int wakeFd = -1;
};
