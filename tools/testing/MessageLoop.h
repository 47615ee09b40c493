// Test and benchmark helper: runs JUCE's message loop on the calling (message) thread until a
// condition holds, so they await posted messages instead of sleeping.
#pragma once

#include <functional>

namespace ql::testing
{
// Dispatches messages until `condition` returns true or `timeoutMs` passes.
// Returns whether the condition held.
bool runMessageLoopUntil(const std::function<bool()>& condition, int timeoutMs = 5000);
} // namespace ql::testing
