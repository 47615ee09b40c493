// Tells, through a descriptor, when the X library puts an event into its queue, on whatever
// path it read it: an event read off the connection while waiting for a reply leaves no byte
// behind to wake a loop that watches the connection. One display at a time.
#pragma once

struct _XDisplay;

namespace windowsystem
{
// From now on each event queued on the display adds one to the eventfd counter `wakeFd`. Call
// with the display's lock free; the display's reader threads may be running.
void watchEventQueue (_XDisplay* display, int wakeFd);
// Restores the library's own handling; the descriptor is no longer written afterwards.
void unwatchEventQueue (_XDisplay* display);
// How many events wait in the queue, without reading the connection.
int countQueuedEvents (_XDisplay* display);
} // namespace windowsystem
