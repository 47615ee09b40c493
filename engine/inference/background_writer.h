#pragma once
// One thread of the process that runs file writes nobody needs to wait for (a weight cache
// saved after its voice is in use), one after another. Starting a thread per write costs more
// than many a write; this one starts with the first write and lives until the process ends.

#include <functional>
#include <future>

namespace hnni {

// Queues the write; the future is ready once it ran. A write that throws only ends itself.
// When no thread can be started the write runs on the caller's thread. The writes still queued
// run before the process exits. A fork waits for the write in progress; the child drops the
// writes queued (its futures of them are ready, the parent writes them) and starts a writer of
// its own when it writes.
std::future<void> write_in_background(std::function<void()> write);

} // namespace hnni
