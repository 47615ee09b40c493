/*
 * Runs a function on a stack of its own and passes control back and forth between it and whoever
 * enters it, all by switching stacks. The constructor only prepares the fiber; the first enter()
 * starts the body, and later ones continue it after its last suspend(). Each side keeps the
 * other's continuation in Fibers, and every switch is bracketed by leaving() and arrived() so that
 * the address sanitizer knows which stack is in use.
 */
#include "scripting/engines/ScriptCothread.h"

#include <boost/context/fiber.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>

#include <cassert>

#if defined(__SANITIZE_ADDRESS__)
    #include <sanitizer/asan_interface.h>
    #include <sanitizer/common_interface_defs.h>
    #define QL_COTHREAD_ASAN 1
#else
    #define QL_COTHREAD_ASAN 0
#endif

namespace ctx = boost::context;

namespace
{
// The address sanitizer keeps the marks of frames still on a stack when the stack is given back
// (the fiber's own entry frames always are), and memory mapped there later, such as a dictionary
// file, would read as a stack underflow: the stack goes back clean.
struct ScriptStack
{
    ctx::protected_fixedsize_stack pages;

    ctx::stack_context allocate() { return pages.allocate(); }
    void deallocate (ctx::stack_context& stack) noexcept
    {
#if QL_COTHREAD_ASAN
        __asan_unpoison_memory_region (static_cast<char*> (stack.sp) - stack.size, stack.size);
#endif
        pages.deallocate (stack);
    }
};
} // namespace

struct ScriptCothread::Fibers
{
    ctx::fiber script, caller;
    // The address sanitizer follows stack switches when told of each one.
    const void* scriptStackBottom = nullptr;
    size_t scriptStackSize = 0;
    const void* callerStackBottom = nullptr;
    size_t callerStackSize = 0;

    void leaving (void** fakeStack, const void* bottom, size_t size)
    {
#if QL_COTHREAD_ASAN
        __sanitizer_start_switch_fiber (fakeStack, bottom, size);
#else
        (void) fakeStack, (void) bottom, (void) size;
#endif
    }

    void arrived (void* fakeStack, const void** bottomOfPrevious, size_t* sizeOfPrevious)
    {
#if QL_COTHREAD_ASAN
        __sanitizer_finish_switch_fiber (fakeStack, bottomOfPrevious, sizeOfPrevious);
#else
        (void) fakeStack, (void) bottomOfPrevious, (void) sizeOfPrevious;
#endif
    }
};

ScriptCothread::ScriptCothread (size_t stackBytes, std::function<void()> entry) : fibers (std::make_unique<Fibers>()), body (std::move (entry))
{
    ScriptStack allocator { ctx::protected_fixedsize_stack (stackBytes) };
    auto stack = allocator.allocate();
    // Stacks grow down and sp is the high end, so the bottom is the low address: sp 0x9000 with
    // size 0x4000 gives 0x5000.
    fibers->scriptStackBottom = static_cast<char*> (stack.sp) - stack.size;
    fibers->scriptStackSize = stack.size;
    // The entry captures this, so the object must stay at its address while the fiber can still
    // run.
    fibers->script = ctx::fiber (std::allocator_arg, ctx::preallocated (stack.sp, stack.size, stack), allocator,
                                 [this] (ctx::fiber&& caller)
                                 {
                                     fibers->arrived (nullptr, &fibers->callerStackBottom, &fibers->callerStackSize);
                                     fibers->caller = std::move (caller);
                                     body();
                                     finished = true;
                                     // A null fake stack tells the sanitizer that this stack is
                                     // left for good, so it drops the fake frames instead of
                                     // keeping them for a return.
                                     fibers->leaving (nullptr, fibers->callerStackBottom, fibers->callerStackSize);
                                     return std::move (fibers->caller);
                                 });
}

ScriptCothread::~ScriptCothread()
{
    assert (! isSuspended());
}

void ScriptCothread::enter()
{
    assert (! finished);
    started = true;
    void* fakeStack = nullptr;
    fibers->leaving (&fakeStack, fibers->scriptStackBottom, fibers->scriptStackSize);
    // resume() uses up the fiber it is called on and returns the one that switched back: the
    // script's new continuation after suspend(), an empty fiber once the body has ended.
    fibers->script = std::move (fibers->script).resume();
    fibers->arrived (fakeStack, nullptr, nullptr);
}

void ScriptCothread::suspend()
{
    void* fakeStack = nullptr;
    fibers->leaving (&fakeStack, fibers->callerStackBottom, fibers->callerStackSize);
    fibers->caller = std::move (fibers->caller).resume();
    // The bounds are taken anew because the next enter() may come from a different stack than the
    // last.
    fibers->arrived (fakeStack, &fibers->callerStackBottom, &fibers->callerStackSize);
}
