// Test and benchmark helper: runs JUCE's message loop on the calling (message) thread until a
// condition holds, so they await posted messages instead of sleeping.
#pragma once

#include "tools/testing/WaitBounds.h"

#include <functional>

namespace ql::testing
{
// Dispatches messages until `condition` returns true or `timeoutMs` passes.
// Returns whether the condition held.
bool runMessageLoopUntil(const std::function<bool()>& condition, int timeoutMs = eventTimeoutMs);

// Dispatches until every message posted before the call has been delivered, and those their
// handling posted in turn (commands, drops, async updates, layouts), however slowly the loop runs.
// Returns whether they were.
bool dispatchPostedMessages(int timeoutMs = eventTimeoutMs);
} // namespace ql::testing
