// Where a stopped run could go on running script code with the interpreter's hook off, so that
// no stop reaches it: Lua calls xpcall's message handler inside the hook that raised the stop,
// and keeps the hook off for good on a coroutine the stop ended in the hook, whose to-be-closed
// variables coroutine.wrap and coroutine.close would close. Once the run is stopping no message
// handler runs, in Lua or in C (a C one may reach script code through a metamethod); a coroutine
// that died while the run was stopping never closes its variables, whatever raised its stop (the
// hook, a built-in's question, a refused allocation, a call of the studio's): its __close
// belongs to the run the user stopped. The frame that runs a handler is hidden from the
// script's debug functions (LuaScriptStack). The coroutine functions also tell the engine which
// thread runs, so that a poll it asks for lands on that thread.
#pragma once

struct lua_State;
class ScriptMemory;

namespace LuaStopUnwinding
{
// What the functions ask of the engine (message thread only).
class Engine
{
public:
    virtual ~Engine() = default;
    // What ran before a thread took over: the engine's thread and the one any engine ran.
    struct Previous
    {
        lua_State* ofEngine;
        lua_State* ofAny;
    };
    // `thread` runs from now on.
    virtual Previous enterThread (lua_State* thread) = 0;
    // What ran before runs again.
    virtual void leaveThread (Previous previous) = 0;
    virtual bool isRunStopping() const = 0;
    // The memory of the engine's runs: remembering what the stop ended takes memory outside its
    // limit, which refuses everything once a built-in's question said stop.
    virtual ScriptMemory& getRunMemory() = 0;
};

// The engine hears that `thread` runs for as long as this lives.
class ScopedThread
{
public:
    ScopedThread (Engine& e, lua_State* thread) : engine (e), previous (e.enterThread (thread)) {}
    ~ScopedThread() { engine.leaveThread (previous); }
    ScopedThread (const ScopedThread&) = delete;
    ScopedThread& operator= (const ScopedThread&) = delete;

private:
    Engine& engine;
    const Engine::Previous previous;
};

// Replaces xpcall and coroutine.resume, wrap and close; `engine` must outlive the state.
void install (lua_State* L, Engine& engine);
} // namespace LuaStopUnwinding
