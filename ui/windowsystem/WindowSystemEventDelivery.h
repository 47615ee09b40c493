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

    // Given once the studio quits: from then on every turn of the framework's outermost loop
    // dispatches something, so the loop looks at its quit flag and ends. A turn that ran one of
    // the framework's own nested loops can come back saying it dispatched nothing, the
    // framework's record of what it called being shared with the nested one, and then sleeps
    // again without looking at that flag (the studio's own nested loops, NestedMessageLoop,
    // leave that record alone). A wake that turn itself took in (the descriptor was due
    // when it began) would be lost, and a quit set meanwhile would wait for an event that, with
    // every window gone, never comes: so the wake stays set, and no turn can take it in.
    void wakeDispatchLoop();

private:
    void deliverQueuedEvents();

    struct _XDisplay* display = nullptr;
    int queuedEventsFd = -1;
    int quitWakeFd = -1;
};
