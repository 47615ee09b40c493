// The memory one interpreter may take. Past the limit an allocation is refused and the script
// gets its engine's out-of-memory error, so a script that builds ever larger values ends instead
// of exhausting the machine. The limit holds only while script code runs inside the engine's
// protected call: between runs the host's own conversions always get their memory, since a
// refusal there could not be caught. Message thread only.
#pragma once

#include <cstddef>

class ScriptMemory
{
public:
    static void setLimit (size_t bytes);
    static size_t getLimit();

    // Moves a block of oldSize bytes to newSize bytes (0 frees it, a null block is new);
    // null when refused. The interface of Lua's allocator.
    void* resize (void* block, size_t oldSize, size_t newSize);
    // Refuses every further allocation inside script code (the run is being stopped).
    void refuseAll (bool refuse) noexcept { refusing = refuse; }

    size_t getBytesInUse() const noexcept { return inUse; }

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
    size_t inUse = 0;
    bool enforcing = false, refusing = false;
};
