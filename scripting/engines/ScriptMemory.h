// The memory one interpreter may take. Past the limit an allocation is refused and the script
// gets its engine's out-of-memory error, so a script that builds ever larger values ends instead
// of exhausting the machine; no single block (a string, an array's storage) may exceed a quarter
// of the default limit, so that building one huge value fails early. The limit holds only while
// script code runs inside the engine's protected call: between runs the host's own conversions
// always get their memory, since a refusal there could not be caught. Message thread only.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

class ScriptMemory
{
public:
    static constexpr size_t largestBlock = size_t (128) << 20;

    static void setLimit (size_t bytes);
    static size_t getLimit();

    // Moves a block of oldSize bytes to newSize bytes (0 frees it, a null block is new);
    // null when refused. The interface of Lua's allocator.
    void* resize (void* block, size_t oldSize, size_t newSize);
    // Refuses every further allocation inside script code (the run is being stopped).
    void refuseAll (bool refuse) noexcept { refusing = refuse; }

    size_t getBytesInUse() const noexcept { return inUse; }
    // The bytes every interpreter on the calling thread took since the thread began, as blocks
    // new or grown: what work costs in memory, counted across an engine's end.
    static size_t getBytesTakenOnThisThread() noexcept;

    // Why the latest refusal happened, as the end of an out-of-memory message (empty when
    // nothing was refused for a reason of the limits); cleared by the call.
    juce::String takeRefusalReason();

    // Set while script code runs inside a protected call.
    struct ScopedScriptCode
    {
        explicit ScopedScriptCode (ScriptMemory& m) : memory (m), previous (m.enforcing) { memory.enforcing = true; }
        ~ScopedScriptCode() { memory.enforcing = previous; }
        ScriptMemory& memory;
        bool previous;
    };

    // Host code inside a run (releasing a script value) whose allocations must not fail.
    struct ScopedHostCode
    {
        explicit ScopedHostCode (ScriptMemory& m) : memory (m), previous (m.enforcing) { memory.enforcing = false; }
        ~ScopedHostCode() { memory.enforcing = previous; }
        ScriptMemory& memory;
        bool previous;
    };

    bool isEnforcing() const noexcept { return enforcing; }

private:
    enum class Refusal { none, limit, block };

    size_t inUse = 0;
    bool enforcing = false, refusing = false;
    Refusal refusal = Refusal::none;
};
