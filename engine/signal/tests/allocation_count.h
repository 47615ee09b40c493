#pragma once
// Counts the heap allocations (malloc, calloc, realloc, operator new) that the calling thread
// makes while a counter lives. It hooks the address sanitizer's allocator, which the test build
// always runs under; elsewhere available() is false.
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own interface (its header is not installed with the compiler).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace signal_test {

class allocation_counter {
public:
    static bool available()
    {
#if defined(__SANITIZE_ADDRESS__)
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(&on_malloc, &on_free) != 0;
        return installed;
#else
        return false;
#endif
    }

    allocation_counter()
    {
        available();
        active() = &m_count;
    }
    ~allocation_counter() { active() = nullptr; }
    allocation_counter(const allocation_counter&) = delete;
    allocation_counter& operator=(const allocation_counter&) = delete;

    long count() const { return m_count; }

private:
    static long*& active()
    {
        static thread_local long* counting = nullptr;
        return counting;
    }
    static void on_malloc(const volatile void*, std::size_t)
    {
        if (long* counting = active())
            ++*counting;
    }
    static void on_free(const volatile void*) {}

    long m_count = 0;
};

} // namespace signal_test
