// Bounds for a test awaiting an event. They only end a test that has already failed, so they
// leave room for a sanitizer build on a loaded two-core machine; no outcome depends on them. Each
// stays well below CTest's limit for a whole suite (600 s), so that a wait that never ends fails
// its own test, naming what it waited for, before the suite is killed without a word.
#pragma once

namespace ql::testing
{
constexpr int eventTimeoutMs = 60'000;      // a posted message, a repaint, a thread starting, a small job
constexpr int heavyWorkTimeoutMs = 300'000; // loading language data, rendering, a run of the program
} // namespace ql::testing
