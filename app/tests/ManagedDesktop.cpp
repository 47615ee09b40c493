// The framework's window system and its X connection are declared only beside the X headers,
// before any other inclusion of the module.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/tests/ManagedDesktop.h"
#include "tools/testing/WaitBounds.h"
#include "tools/testing/XErrors.h"

#include <poll.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace window_test
{
namespace
{
// The window a manager names on the root as its own, or 0.
Window supportingWindow (Display* display, Window of)
{
    const auto check = XInternAtom (display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Asks for one item and leaves the property in place. A property that is missing or of a type
    // other than XA_WINDOW still gives Success, but with a count of 0, so the test below needs the
    // count as well as the result. A window that is gone gives a result other than Success, and
    // the answer stays 0.
    const auto got = XGetWindowProperty (display, of, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data);
    Window named = 0;
    if (got == Success && data != nullptr && count == 1)
        named = *reinterpret_cast<Window*> (data);
    if (data != nullptr)
        XFree (data);
    return named;
}

// A manager runs when the window the root names still names itself: a manager that was killed
// leaves the root's property behind, naming a window that is gone.
bool managerRuns (Display* display)
{
    const auto named = supportingWindow (display, DefaultRootWindow (display));
    return named != 0 && supportingWindow (display, named) == named;
}

// Climbs from a window to its ancestor directly under the root, which is the frame when a manager
// has put the window in one. For a window without a frame this is the window itself. A window of
// 0, or one destroyed meanwhile, makes XQueryTree fail and gives 0, which callers must test for.
Window frameOf (Display* display, Window window)
{
    for (;;)
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
            return 0;
        // Only the parent is of interest, but Xlib allocates the list of children at each level,
        // so it is freed on each turn before either way out.
        if (children != nullptr)
            XFree (children);
        if (parent == root)
            return window;
        window = parent;
    }
}
} // namespace

bool ManagedDesktop::awaitEvent (const std::function<bool (const XEvent&)>& wanted, int timeoutMs)
{
    // A negative timeout takes the tests' own bound. A timeout of 0 sets the deadline to now: what
    // is already pending is read and kept, then the wait ends without sleeping.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) (timeoutMs < 0 ? ql::testing::eventTimeoutMs : timeoutMs);
    for (;;)
    {
        // The queue is emptied before the clock is looked at, so an event that has already arrived
        // is found even when the deadline has passed. XPending also sends requests still buffered
        // on this connection, without which the server could not answer them.
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
            // Events are taken off the queue for good, so structure events are recorded before
            // `wanted` decides; otherwise a wait for something else would lose them for
            // appearanceOf. Events behind the accepted one stay queued for the next call.
            keepStructureEvent (event);
            if (wanted (event))
                return true;
        }
        const auto now = juce::Time::getMillisecondCounter();
        if (now >= deadline)
            return false;
        // Sleeping on the socket is right only once Xlib's own queue is empty: events it has
        // already read no longer make the socket readable. The wait is cut to the time left, and
        // the loop checks again whatever woke it.
        pollfd fd { ConnectionNumber (display), POLLIN, 0 };
        poll (&fd, 1, (int) (deadline - now));
    }
}

void ManagedDesktop::keepStructureEvent (const XEvent& event)
{
    // Only events reported through the root are kept. Windows selected with StructureNotifyMask,
    // such as managerCheck, report to themselves and are passed over, as are windows inside
    // frames. For children of the root the coordinates are screen positions.
    const auto root = DefaultRootWindow (display);
    if (event.type == CreateNotify && event.xcreatewindow.parent == root)
        frameEvents.push_back ({ CreateNotify, event.xcreatewindow.window,
                                 { event.xcreatewindow.x, event.xcreatewindow.y, event.xcreatewindow.width, event.xcreatewindow.height } });
    else if (event.type == ConfigureNotify && event.xconfigure.event == root)
        frameEvents.push_back ({ ConfigureNotify, event.xconfigure.window,
                                 { event.xconfigure.x, event.xconfigure.y, event.xconfigure.width, event.xconfigure.height } });
    else if (event.type == MapNotify && event.xmap.event == root)
        frameEvents.push_back ({ MapNotify, event.xmap.window, {} });
}

std::unique_ptr<ManagedDesktop> ManagedDesktop::start (juce::String& failure)
{
    // Asking after a window that is gone is an error the server reports, not a reason to exit.
    ql::testing::tolerateXErrors();
    std::unique_ptr<ManagedDesktop> desktop (new ManagedDesktop());
    desktop->display = XOpenDisplay (nullptr);
    if (desktop->display == nullptr)
    {
        failure = "no X server";
        return nullptr;
    }
    auto* display = desktop->display;
    const auto root = DefaultRootWindow (display);
    // Selected before the manager is looked for or started, so that its announcement on the root
    // cannot fall between the question and the wait. SubstructureNotifyMask brings the events that
    // keepStructureEvent records.
    XSelectInput (display, root, PropertyChangeMask | SubstructureNotifyMask);
    XSync (display, False);
    if (! managerRuns (display))
    {
        // Its settings and cache in the test's scratch folder: the user's are left alone.
        desktop->scratch.getFile().createDirectory();
        const auto scratchPath = desktop->scratch.getFile().getFullPathName();
        desktop->manager = std::make_unique<juce::ChildProcess>();
        // The variables are set through `env`, for this child alone. `env` then becomes openbox
        // under the same process id, so kill() in the destructor reaches the manager itself. The 0
        // asks for neither of its output streams.
        if (! desktop->manager->start (juce::StringArray { "env", "XDG_CONFIG_HOME=" + scratchPath, "XDG_CACHE_HOME=" + scratchPath,
                                                           "openbox", "--sm-disable" },
                                       0))
        {
            failure = "openbox could not be started (scripts/setup installs it)";
            return nullptr;
        }
        const auto check = XInternAtom (display, "_NET_SUPPORTING_WM_CHECK", False);
        // A change of the root's property is only the cue; managerRuns decides. The root may be
        // given its property before the named window has its own, in which case no later root
        // event need follow, so the state is asked once more after the wait has run out.
        if (! desktop->awaitEvent ([&] (const XEvent& e) { return e.type == PropertyNotify && e.xproperty.atom == check && managerRuns (display); })
            && ! managerRuns (display))
        {
            failure = "openbox did not take the screen";
            return nullptr;
        }
        // Told when it is gone, so that a suite started after this one never takes it for running.
        desktop->managerCheck = supportingWindow (display, root);
        XSelectInput (display, desktop->managerCheck, StructureNotifyMask);
    }
    // A window of the test's own that the manager is asked about, to learn when it has caught up.
    desktop->probe = XCreateSimpleWindow (display, root, 0, 0, 1, 1, 0, 0, 0);
    XSelectInput (display, desktop->probe, PropertyChangeMask);
    XSync (display, False);
    return desktop;
}

// Also runs for a desktop that start gave up on, hence the test of each member. A manager that was
// already running leaves `manager` null and is not killed. The connection must outlast the wait
// for managerCheck to be destroyed, and the scratch folder goes last because the manager keeps its
// settings and cache there.
ManagedDesktop::~ManagedDesktop()
{
    if (display != nullptr)
    {
        if (probe != 0)
            XDestroyWindow (display, probe);
        XSync (display, False);
    }
    if (manager != nullptr)
    {
        manager->kill();
        if (display != nullptr && managerCheck != 0)
            awaitEvent ([this] (const XEvent& e) { return e.type == DestroyNotify && e.xdestroywindow.window == managerCheck; });
    }
    if (display != nullptr)
        XCloseDisplay (display);
    scratch.getFile().deleteRecursively();
}

// The program talks to the server over its own connection, and the server keeps no order between
// two connections. Waiting here until the program's requests have been handled makes the questions
// asked next on `display` see their effect. The lock keeps other threads off the program's
// connection meanwhile.
void ManagedDesktop::syncProgramConnection()
{
    if (auto* windowSystem = juce::XWindowSystem::getInstance(); windowSystem != nullptr && windowSystem->getDisplay() != nullptr)
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        XSync (windowSystem->getDisplay(), False);
    }
}

unsigned long ManagedDesktop::nativeWindowOf (juce::Component& window)
{
    auto* peer = window.getPeer();
    // There is no peer until the component, or a parent holding it, is on the desktop, so 0 stands
    // for no window yet. A child component gives the handle of the window it sits in.
    return peer != nullptr ? (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
}

unsigned long ManagedDesktop::ownerOf (juce::Component& window)
{
    syncProgramConnection();
    Window owner = 0;
    if (const auto native = nativeWindowOf (window); native == 0 || XGetTransientForHint (display, native, &owner) == 0)
        return 0;
    return owner;
}

int ManagedDesktop::stackingIndexOf (juce::Component& window)
{
    syncProgramConnection();
    const auto frame = frameOf (display, nativeWindowOf (window));
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (frame == 0 || XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return -1;
    // The server lists the root's children from the bottom up, so the position in the list is the
    // place in the stack: in A, B, C the frame C gets 2. Other windows on the root count too, so
    // compare two indices rather than expect a fixed number.
    int index = -1;
    for (unsigned int i = 0; i < count; ++i)
        if (children[i] == frame)
            index = (int) i;
    if (children != nullptr)
        XFree (children);
    return index;
}

juce::Rectangle<int> ManagedDesktop::screenBoundsOf (juce::Component& window)
{
    syncProgramConnection();
    const auto native = nativeWindowOf (window);
    XWindowAttributes attributes {};
    Window child = 0;
    int x = 0, y = 0;
    // The position in the attributes is relative to the parent, which is the frame for a managed
    // window, so only the size is taken from there. The window's corner 0, 0 is translated to the
    // root instead: at 1, 20 inside a frame at 100, 100 it gives 101, 120.
    if (native == 0 || XGetWindowAttributes (display, native, &attributes) == 0
        || ! XTranslateCoordinates (display, native, DefaultRootWindow (display), 0, 0, &x, &y, &child))
        return {};
    return { x, y, attributes.width, attributes.height };
}

bool ManagedDesktop::awaitManager()
{
    // Asked for the frame a window would get, the manager answers by setting a property on it,
    // after everything the server sent it before the question.
    syncProgramConnection();
    const auto extents = XInternAtom (display, "_NET_FRAME_EXTENTS", False);
    // Removes the answer to an earlier question. That removal is itself reported as a
    // PropertyNotify, with the state PropertyDelete, which is why the wait below accepts only
    // PropertyNewValue.
    XDeleteProperty (display, probe, extents);
    XEvent request {};
    request.xclient.type = ClientMessage;
    request.xclient.window = probe;
    request.xclient.message_type = XInternAtom (display, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    XSendEvent (display, DefaultRootWindow (display), False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush (display);
    return awaitEvent ([&] (const XEvent& e) {
        return e.type == PropertyNotify && e.xproperty.window == probe && e.xproperty.atom == extents && e.xproperty.state == PropertyNewValue;
    });
}

void ManagedDesktop::watchAppearances()
{
    // The order matters: the program's requests are handled first, the second sync brings the
    // resulting events into this connection's queue, and the wait that accepts nothing moves them
    // into frameEvents. Clearing comes last, or they would count as new. What the manager has yet
    // to do is not covered; awaitManager settles that beforehand.
    syncProgramConnection();
    XSync (display, False);
    awaitEvent ([] (const XEvent&) { return false; }, 0);
    frameEvents.clear();
}

ManagedDesktop::Appearance ManagedDesktop::appearanceOf (juce::Component& window)
{
    syncProgramConnection();
    XSync (display, False);
    awaitEvent ([] (const XEvent&) { return false; }, 0);
    const auto native = nativeWindowOf (window);
    const auto frame = frameOf (display, native);
    // Where the window's own area sits in its frame.
    XWindowAttributes frameNow {}, own {};
    Window child = 0;
    int inFrameX = 0, inFrameY = 0;
    if (frame == 0 || XGetWindowAttributes (display, frame, &frameNow) == 0 || XGetWindowAttributes (display, native, &own) == 0
        || ! XTranslateCoordinates (display, native, frame, 0, 0, &inFrameX, &inFrameY, &child))
        return {};
    // Turns a recorded frame area into the window's own, taking the borders as they are now. With
    // the window at 1, 21 in its frame, and 300 by 200 inside 302 by 222, a frame at 50, 40 gives
    // 51, 61, 300, 200. Without a frame nothing changes.
    const auto ownArea = [&] (juce::Rectangle<int> frameArea) {
        return juce::Rectangle<int> (frameArea.getX() + inFrameX, frameArea.getY() + inFrameY,
                                     frameArea.getWidth() - (frameNow.width - own.width), frameArea.getHeight() - (frameNow.height - own.height));
    };
    Appearance appearance;
    juce::Rectangle<int> geometry;
    bool mapped = false;
    for (const auto& event : frameEvents)
    {
        if (event.window != frame)
            continue;
        // Replays the events in order, with `geometry` holding the latest area. Moves before the
        // first mapping only set where the window appears, and later mappings are ignored.
        if (event.type == MapNotify && ! mapped)
        {
            mapped = true;
            appearance.whenMapped = ownArea (geometry);
        }
        else if (event.type != MapNotify)
        {
            // Restacking also sends a ConfigureNotify, with the same area, so only a differing
            // area counts. A move away and back counts as 2.
            if (mapped && event.geometry != geometry)
                ++appearance.changesAfterMapping;
            geometry = event.geometry;
        }
    }
    return appearance;
}

void ManagedDesktop::sendToManager (unsigned long window, const char* messageType, std::initializer_list<long> data)
{
    syncProgramConnection();
    XEvent request {};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = XInternAtom (display, messageType, False);
    request.xclient.format = 32;
    int i = 0;
    // The message has room for five longs, so `data` may hold at most five values. Xlib takes
    // 32-bit items as longs, whatever the size of a long.
    for (const auto value : data)
        request.xclient.data.l[i++] = value;
    XSendEvent (display, DefaultRootWindow (display), False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush (display);
}

void ManagedDesktop::moveThroughManager (juce::Component& window, juce::Rectangle<int> area)
{
    // Static gravity: the numbers are the window's own area; x, y, width and height given, by a user
    // (source 2).
    sendToManager (nativeWindowOf (window), "_NET_MOVERESIZE_WINDOW",
                   { StaticGravity | (0xf << 8) | (2 << 12), area.getX(), area.getY(), area.getWidth(), area.getHeight() });
}

void ManagedDesktop::maximiseThroughManager (juce::Component& window, bool maximised)
{
    // The first value is 1 to add the states and 0 to remove them. Both directions go in one
    // message, so the manager changes them together. The final 2 is the source, as above.
    sendToManager (nativeWindowOf (window), "_NET_WM_STATE",
                   { maximised ? 1 : 0, (long) XInternAtom (display, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                     (long) XInternAtom (display, "_NET_WM_STATE_MAXIMIZED_HORZ", False), 2 });
}

juce::Array<unsigned long> ManagedDesktop::managedClients()
{
    juce::Array<unsigned long> clients;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads at most 4096 entries. When the property is missing or cannot be read, the list is
    // empty.
    if (XGetWindowProperty (display, DefaultRootWindow (display), XInternAtom (display, "_NET_CLIENT_LIST", False), 0, 4096, False, XA_WINDOW,
                            &type, &format, &count, &after, &data)
            == Success
        && data != nullptr && format == 32)
        for (unsigned long i = 0; i < count; ++i)
            clients.add (reinterpret_cast<Window*> (data)[i]);
    if (data != nullptr)
        XFree (data);
    return clients;
}

bool ManagedDesktop::closeThroughManager (int processId)
{
    const auto pidAtom = XInternAtom (display, "_NET_WM_PID", False);
    for (const auto client : managedClients())
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // Stays -1 for a client that names no process or has gone since the list was read, so it
        // matches no real process id. Xlib hands a 32-bit item over as a long, hence the cast.
        long pid = -1;
        if (XGetWindowProperty (display, client, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success
            && data != nullptr && count == 1)
            pid = *reinterpret_cast<long*> (data);
        if (data != nullptr)
            XFree (data);
        Window owner = 0;
        if (pid != processId || XGetTransientForHint (display, client, &owner) != 0)
            continue;
        // What a pager or the frame's close button asks for: the manager sends the window
        // WM_DELETE_WINDOW. At the current time, from the user through a pager (source 2).
        sendToManager (client, "_NET_CLOSE_WINDOW", { CurrentTime, 2 });
        // True says that the request was sent, not that the window has closed; the program may
        // still be handling it. The first match in the list is the only one asked.
        return true;
    }
    return false;
}

void ManagedDesktop::pressAltF4()
{
    const auto alt = XKeysymToKeycode (display, XK_Alt_L), f4 = XKeysymToKeycode (display, XK_F4);
    // Alt goes down first and comes up last, so that F4 is pressed while Alt is held, and both are
    // released so that no key stays down for later tests. The sync waits for the server, not for
    // the manager's reaction.
    XTestFakeKeyEvent (display, alt, True, CurrentTime);
    XTestFakeKeyEvent (display, f4, True, CurrentTime);
    XTestFakeKeyEvent (display, f4, False, CurrentTime);
    XTestFakeKeyEvent (display, alt, False, CurrentTime);
    XSync (display, False);
}
} // namespace window_test
