// Releases what a process-wide instance held in a static holds when the framework shuts down
// (with its DeletedAtShutdown objects). The application deletes its instances in its own order
// before that; a process that never does (a test program) would otherwise keep them until the
// statics go, after the framework's leak detector has counted them as leaked, hiding real leaks.
// Message thread, like the framework's shutdown.
#pragma once

#include <functional>

namespace ShutdownRelease
{
// Called again once for every instance made: a release of an instance already gone does nothing.
void atFrameworkShutdown (std::function<void()> release);
} // namespace ShutdownRelease
