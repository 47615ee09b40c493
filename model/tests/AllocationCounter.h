// Counts the heap allocations the calling thread makes while a counter is active. It hooks the
// address sanitizer's allocator, which the test build runs under; elsewhere isAvailable() is
// false and a test that needs it skips.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*mallocHook) (const volatile void*, std::size_t),
                                                          void (*freeHook) (const volatile void*));
#endif

class AllocationCounter
{
public:
    static bool isAvailable()
    {
#if defined(__SANITIZE_ADDRESS__)
        static const bool installed = __sanitizer_install_malloc_and_free_hooks (&onMalloc, &onFree) != 0;
        return installed;
#else
        return false;
#endif
    }

    // Counts from here until the scope ends; a nested one counts in its own place meanwhile.
    struct Active
    {
        explicit Active (AllocationCounter& c) : outer (counting()) { isAvailable(), counting() = &c.count; }
        ~Active() { counting() = outer; }
        long* outer;
    };

    long getCount() const noexcept { return count; }

private:
    static long*& counting()
    {
        static thread_local long* active = nullptr;
        return active;
    }
    static void onMalloc (const volatile void*, std::size_t)
    {
        if (auto* active = counting())
            ++*active;
    }
    static void onFree (const volatile void*) {}

    long count = 0;
};
