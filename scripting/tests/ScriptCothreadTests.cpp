#include "scripting/engines/ScriptCothread.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
    #include <sanitizer/asan_interface.h>
    #include <sys/mman.h>
    #include <unistd.h>

namespace
{
// Keeps `bytes` in memory, with the redzones the sanitizer puts round it.
__attribute__ ((noinline)) void touch (volatile char* bytes, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        bytes[i] = (char) i;
}
} // namespace

// Memory mapped where a finished cothread's stack was (a dictionary file, in the fault this
// shows) reads as memory, not as a stack underflow.
TEST (ScriptCothread, MemoryMappedWhereItsStackWasReadsClean)
{
    constexpr size_t stackBytes = 256 * 1024;
    const char* onTheStack = nullptr;
    {
        ScriptCothread* self = nullptr;
        ScriptCothread cothread (stackBytes, [&] {
            char local[100];
            touch (local, sizeof (local));
            onTheStack = local;
            self->suspend();
        });
        self = &cothread;
        cothread.enter();
        cothread.enter();
        ASSERT_TRUE (cothread.hasFinished());
    }

    // The stack's pages and its guard page: the kernel gives the hole it left to a mapping of
    // the same size.
    const auto page = (size_t) ::sysconf (_SC_PAGESIZE);
    const auto size = stackBytes + page;
    auto* mapped = static_cast<char*> (::mmap (nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE (mapped, MAP_FAILED);
    const bool covers = onTheStack >= mapped && onTheStack < mapped + size;
    const auto* poisoned = __asan_region_is_poisoned (mapped, size);
    ::munmap (mapped, size);
    if (! covers)
        GTEST_SKIP() << "the mapping was placed elsewhere";
    EXPECT_EQ (poisoned, nullptr) << "marked at " << (const void*) poisoned << ", the stack's local at " << (const void*) onTheStack;
}
#endif
