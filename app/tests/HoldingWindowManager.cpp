// The framework's window system and its X connection are declared only beside the X headers,
// before any other inclusion of the module.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/tests/HoldingWindowManager.h"
#include "tools/testing/WaitBounds.h"

#include <algorithm>
#include <poll.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace window_test
{
namespace
{
// File-wide because an Xlib error handler is a plain function with no argument for user data.
// start clears it before installing noteRefusal and reads it afterwards.
bool refused = false;

// Stands in for Xlib's default handler, which would end the process. BadAccess is what the server
// answers when another client already holds the redirection on the root; other errors are
// swallowed without setting the flag.
int noteRefusal (Display*, XErrorEvent* error)
{
    refused = refused || error->error_code == BadAccess;
    return 0;
}

::Window nativeWindowOf (juce::Component& window)
{
    // A component without a peer, that is, not on the desktop, gives 0, which ownAreaOf tests for.
    auto* peer = window.getPeer();
    return peer != nullptr ? (::Window) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
}

int gravityOf (Display* display, ::Window window)
{
    XSizeHints hints {};
    long supplied = 0;
    // The gravity field means something only when PWinGravity is set, so a window without hints,
    // or with hints that leave gravity out, counts as north-west.
    if (XGetWMNormalHints (display, window, &hints, &supplied) == 0 || (hints.flags & PWinGravity) == 0)
        return NorthWestGravity;
    return hints.win_gravity;
}

juce::Rectangle<int> geometryOf (Display* display, ::Window window)
{
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    // The server reports the position relative to the parent: root coordinates for an unframed
    // window, the place inside the frame for a framed one. Callers that may meet a framed window
    // take only its size from here. A failed query gives an empty rectangle.
    if (XGetGeometry (display, window, &root, &x, &y, &width, &height, &border, &depth) == 0)
        return {};
    return { x, y, (int) width, (int) height };
}

// Where the frame goes for a window asking for its own area to be at `area`.
juce::Point<int> frameCorner (juce::Rectangle<int> area, int gravity, juce::BorderSize<int> edges)
{
    // With edges of 5 left and 20 top and an area at (100, 80), static gravity puts the frame at
    // (95, 60) and the window's own area stays at (100, 80). Otherwise the frame goes to (100, 80)
    // and the own area ends up at (105, 100).
    return gravity == StaticGravity ? area.getPosition() - juce::Point<int> (edges.getLeft(), edges.getTop()) : area.getPosition();
}

// What a manager tells a window it framed or moved: its own area, in the root's coordinates.
void tellArea (Display* display, ::Window window, juce::Rectangle<int> area)
{
    // Sent by hand because the server's own ConfigureNotify for a reparented window gives its
    // position within the frame, from which the program could not tell where it is on the screen.
    XEvent notice {};
    notice.xconfigure.type = ConfigureNotify;
    notice.xconfigure.event = window;
    notice.xconfigure.window = window;
    notice.xconfigure.x = area.getX();
    notice.xconfigure.y = area.getY();
    notice.xconfigure.width = area.getWidth();
    notice.xconfigure.height = area.getHeight();
    XSendEvent (display, window, False, StructureNotifyMask, &notice);
}
} // namespace

std::unique_ptr<HoldingWindowManager> HoldingWindowManager::start (juce::String& failure)
{
    std::unique_ptr<HoldingWindowManager> manager (new HoldingWindowManager());
    // A connection of its own, not the program's: the server redirects map and configure requests
    // only when they come from a client other than the one that selected the redirection.
    manager->display = XOpenDisplay (nullptr);
    if (manager->display == nullptr)
    {
        failure = "no X server";
        return nullptr;
    }
    auto* display = manager->display;
    const auto root = DefaultRootWindow (display);
    XSync (display, False);
    refused = false;
    const auto previous = XSetErrorHandler (noteRefusal);
    // Selecting SubstructureRedirectMask on the root is what makes this client the manager, and
    // the server grants it to one client at a time. From here on, map requests arrive as
    // MapRequest events instead of being carried out.
    XSelectInput (display, root, SubstructureRedirectMask | SubstructureNotifyMask);
    // XSelectInput is only queued until a round trip. Restoring the previous handler before this
    // one would send a BadAccess there and leave refused false.
    XSync (display, False);
    XSetErrorHandler (previous);
    if (refused)
    {
        failure = "another window manager runs on the test's X server";
        return nullptr;
    }
    // Lies off the screen and is never mapped; it exists to be named. The property goes on the
    // root and on this window itself, so that a client can follow the root's entry and confirm
    // that the window it names is still there.
    manager->check = XCreateSimpleWindow (display, root, -10, -10, 1, 1, 0, 0, 0);
    const auto checkAtom = XInternAtom (display, "_NET_SUPPORTING_WM_CHECK", False);
    for (const auto on : { root, (::Window) manager->check })
        XChangeProperty (display, on, checkAtom, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (&manager->check), 1);
    XSync (display, False);
    return manager;
}

HoldingWindowManager::~HoldingWindowManager()
{
    // Properties on the root outlive the connection that set them, so without this the root would
    // go on naming a destroyed window.
    XDeleteProperty (display, DefaultRootWindow (display), XInternAtom (display, "_NET_SUPPORTING_WM_CHECK", False));
    XDestroyWindow (display, check);
    // The windows still framed go back to the root (they are in the save set) as the connection
    // closes.
    XCloseDisplay (display);
}

// The server keeps requests in order only within one connection. This round trip makes sure that
// what the program has asked for so far has reached the server before the manager looks at its own
// events.
void HoldingWindowManager::syncProgramConnection()
{
    if (auto* windowSystem = juce::XWindowSystem::getInstance(); windowSystem != nullptr && windowSystem->getDisplay() != nullptr)
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        XSync (windowSystem->getDisplay(), False);
    }
}

// Returns on the window's MapRequest without mapping it, which leaves the window held until frame
// is called. Other events met on the way go to handle, so moves asked for before mapping still
// take effect.
std::optional<HoldingWindowManager::AskedToMap> HoldingWindowManager::awaitMapRequest (juce::Component& window)
{
    syncProgramConnection();
    const auto native = nativeWindowOf (window);
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) ql::testing::eventTimeoutMs;
    for (;;)
    {
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
            if (event.type == MapRequest && event.xmaprequest.window == native)
                return AskedToMap { geometryOf (display, native), gravityOf (display, native) == StaticGravity };
            handle (event);
        }
        const auto now = juce::Time::getMillisecondCounter();
        if (now >= deadline)
            return std::nullopt;
        // Sleeps until the connection has data or the remaining time is up. XPending has to come
        // first: events Xlib has already read into its queue would not wake a poll on the socket.
        pollfd fd { ConnectionNumber (display), POLLIN, 0 };
        poll (&fd, 1, (int) (deadline - now));
    }
}

void HoldingWindowManager::frame (juce::Component& window, juce::BorderSize<int> edges)
{
    // Requests made while the window was held are carried out first, so that the geometry read
    // below is the latest one asked for.
    syncProgramConnection();
    handlePending();
    const auto native = nativeWindowOf (window);
    const auto area = geometryOf (display, native);
    const auto corner = frameCorner (area, gravityOf (display, native), edges);
    const auto frameWindow = XCreateSimpleWindow (display, DefaultRootWindow (display), corner.x, corner.y,
                                                  (unsigned int) (area.getWidth() + edges.getLeftAndRight()),
                                                  (unsigned int) (area.getHeight() + edges.getTopAndBottom()), 0, 0, 0);
    // Once reparented, the window is a child of the frame and no longer of the root, so the root's
    // redirection would not catch its requests.
    XSelectInput (display, frameWindow, SubstructureRedirectMask | SubstructureNotifyMask);
    // The property's order is left, right, top, bottom. Xlib takes 32-bit property data as an
    // array of long, whatever the size of long.
    const long extents[] = { edges.getLeft(), edges.getRight(), edges.getTop(), edges.getBottom() };
    XChangeProperty (display, native, XInternAtom (display, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (extents), 4);
    XAddToSaveSet (display, native);
    XReparentWindow (display, native, frameWindow, edges.getLeft(), edges.getTop());
    // A window inside an unmapped frame is not visible yet, so mapping the frame last shows both
    // together.
    XMapWindow (display, native);
    XMapWindow (display, frameWindow);
    tellArea (display, native, area.withPosition (corner + juce::Point<int> (edges.getLeft(), edges.getTop())));
    XSync (display, False);
    framed.push_back ({ native, frameWindow, edges });
}

void HoldingWindowManager::handlePending()
{
    // The round trip brings in the events the server has generated so far; False keeps them in the
    // queue for the loop.
    XSync (display, False);
    while (XPending (display) > 0)
    {
        XEvent event;
        XNextEvent (display, &event);
        handle (event);
    }
}

void HoldingWindowManager::handle (const XEvent& event)
{
    // A MapRequest that arrives here is dropped, so its window stays unmapped.
    if (event.type != ConfigureRequest)
        return;
    const auto& request = event.xconfigurerequest;
    const auto held = std::find_if (framed.begin(), framed.end(), [&] (const Framed& f) { return f.window == request.window; });
    if (held == framed.end())
    {
        // Not framed: carried out as asked, as a manager does for a window it does not manage.
        XWindowChanges changes {};
        changes.x = request.x;
        changes.y = request.y;
        changes.width = request.width;
        changes.height = request.height;
        XConfigureWindow (display, request.window, (unsigned int) (request.value_mask & (CWX | CWY | CWWidth | CWHeight)), &changes);
        return;
    }
    // Framed: the frame moves by the window's gravity, and the window keeps its place in it.
    const auto frameArea = geometryOf (display, held->frame);
    const auto inside = geometryOf (display, request.window);
    // The window's own area in root coordinates, built from the frame's corner plus the edges,
    // because the position in `inside` is relative to the frame. Fields the request leaves out
    // keep these values.
    const juce::Rectangle<int> before (frameArea.getX() + held->edges.getLeft(), frameArea.getY() + held->edges.getTop(), inside.getWidth(),
                                       inside.getHeight());
    auto asked = before;
    if ((request.value_mask & CWX) != 0)
        asked.setX (request.x);
    if ((request.value_mask & CWY) != 0)
        asked.setY (request.y);
    if ((request.value_mask & CWWidth) != 0)
        asked.setWidth (request.width);
    if ((request.value_mask & CWHeight) != 0)
        asked.setHeight (request.height);
    auto now = asked;
    // Gravity matters only when a position is asked for; a plain resize keeps the corner. With
    // edges of 5 left and 20 top, a request for (200, 150) puts the own area at (205, 170) under
    // north-west gravity and at (200, 150) under static.
    if ((request.value_mask & (CWX | CWY)) != 0)
    {
        const auto corner = frameCorner (asked, gravityOf (display, request.window), held->edges);
        now.setPosition (corner + juce::Point<int> (held->edges.getLeft(), held->edges.getTop()));
    }
    // A request that changes nothing is not counted in moves.
    if (now == before)
        return;
    ++moves;
    XMoveResizeWindow (display, held->frame, now.getX() - held->edges.getLeft(), now.getY() - held->edges.getTop(),
                       (unsigned int) (now.getWidth() + held->edges.getLeftAndRight()), (unsigned int) (now.getHeight() + held->edges.getTopAndBottom()));
    XResizeWindow (display, request.window, (unsigned int) now.getWidth(), (unsigned int) now.getHeight());
    tellArea (display, request.window, now);
}

juce::Rectangle<int> HoldingWindowManager::ownAreaOf (juce::Component& window)
{
    syncProgramConnection();
    handlePending();
    // The position comes from translating the window's origin to the root, which holds with or
    // without a frame in between; geometryOf supplies the size.
    const auto native = nativeWindowOf (window);
    ::Window child = 0;
    int x = 0, y = 0;
    if (native == 0 || ! XTranslateCoordinates (display, native, DefaultRootWindow (display), 0, 0, &x, &y, &child))
        return {};
    return geometryOf (display, native).withPosition (x, y);
}
} // namespace window_test
