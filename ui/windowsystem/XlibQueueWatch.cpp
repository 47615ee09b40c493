// The library converts every event it queues from its wire form with a per-type routine that
// extensions may replace (their own types) through XESetWireToEvent. Each routine is wrapped
// here: the wrapper runs the one it replaced and, when that keeps the event, notes it.
#include "ui/windowsystem/XlibQueueWatch.h"

#include <array>
#include <cstdint>

#include <unistd.h>

// Last: it defines min and max as macros.
#include <X11/Xlibint.h>

namespace
{
using WireToEvent = Bool (*) (Display*, XEvent*, xEvent*);
// Event types are seven bits on the wire; the eighth marks an event another client sent.
constexpr int numEventTypes = 128;

// Written under the display's lock; read by the wrappers, which the library calls under it.
std::array<WireToEvent, numEventTypes> replaced {};
int noteFd = -1;

Bool noteQueued (Display* display, XEvent* event, xEvent* wire)
{
    const auto kept = replaced[wire->u.u.type & 0x7f](display, event, wire);
    if (kept)
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write (noteFd, &one, sizeof one);
    }
    return kept;
}
} // namespace

namespace windowsystem
{
void watchEventQueue (Display* display, int wakeFd)
{
    XLockDisplay (display);
    noteFd = wakeFd;
    // The first two codes are errors and replies, never events.
    for (int type = KeyPress; type < numEventTypes; ++type)
    {
        const auto previous = XESetWireToEvent (display, type, noteQueued);
        if (previous != noteQueued)
            replaced[(size_t) type] = previous;
    }
    XUnlockDisplay (display);
}

void unwatchEventQueue (Display* display)
{
    XLockDisplay (display);
    for (int type = KeyPress; type < numEventTypes; ++type)
    {
        // An extension that took its types over since keeps them.
        const auto current = XESetWireToEvent (display, type, replaced[(size_t) type]);
        if (current != noteQueued)
            XESetWireToEvent (display, type, current);
    }
    noteFd = -1;
    XUnlockDisplay (display);
}

int countQueuedEvents (Display* display)
{
    return XEventsQueued (display, QueuedAlready);
}
} // namespace windowsystem
