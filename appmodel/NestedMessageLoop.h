// A message loop run inside a turn of the framework's own, for an answer that the code beneath it
// waits for (a busy script's stop question, a box shown with runModal). The framework's nested
// loop keeps one record of the callbacks due, shared with the turn it runs inside: its turns empty
// and refill that record while the outer turn is still walking it, so the outer turn went on
// through freed memory, or came back saying it had dispatched nothing and slept on past a quit.
// These turns have the framework run the callback of one due descriptor at a time, found afresh
// by its descriptor, and leave that record to the turn that made it. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace NestedMessageLoop
{
// Runs turns until `finished` holds (asked after every turn) or the studio is quitting; false
// when the quit came first.
bool runUntil (const std::function<bool()>& finished);

// What the framework's runModalLoop does, in these turns: the component enters its modal state
// unless it is in it, and its result is returned once it has left it; 0 when the studio quit
// first, or the component was deleted without a result.
int runModal (juce::Component& component);
} // namespace NestedMessageLoop
