// Runs Lua scripts (".lua") on a Lua 5.4 state built to unwind by C++ exceptions. Every run
// is a coroutine of the state, so a blocking host call yields it and the answer resumes it.
// Indices seen by scripts start at 1. Message thread only (the thread that made it); the run's
// timer reaches that thread by a signal.
#pragma once

#include "scripting/engines/RunPollTimer.h"
#include "scripting/engines/LuaStopUnwinding.h"
#include "scripting/engines/SuspendableScriptEngine.h"

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

struct lua_State;

class LuaScriptEngine : public SuspendableScriptEngine, private LuaStopUnwinding::Engine
{
public:
    explicit LuaScriptEngine (ScriptingHost* host);
    ~LuaScriptEngine() override;

    int getIndexBase() const override { return 1; }
    // Only the run itself can yield to wait; a coroutine of the script cannot, nor the run
    // inside a call of the library (a sort's order function, a __close of a failed run).
    bool canWaitForAnswer() const override;
    void execute (const juce::String& code) override;
    // Lua reads bytes, not text: the file's bytes reach it as they are (a string literal of a file
    // saved in Latin-1 keeps its bytes), after a UTF-8 mark; a UTF-16 file is decoded first.
    void executeFile (const juce::MemoryBlock& contents) override;
    juce::var evaluate (const juce::String& code) override;
    juce::var getClientInfo() override;
    juce::var getTranslations (const juce::String& languageCode) override;
    void runMain() override;

    // Conversions between Lua values and juce::var (used by the trampolines).
    void pushVar (lua_State* L, const juce::var& value, int depth = 0);
    juce::var toVar (lua_State* L, int index, int depth = 0);

    class LuaReference;

    // The polls made so far by the count of instructions: while the count polls, the interpreter
    // calls its hook at every instruction, which slows a script down by about a quarter.
    long getCountedPolls() const noexcept { return countedPolls; }

    // Called on the engine's thread just before a running thread's hook is changed to poll as
    // usual (null for nothing): where a test lands the timer's signal, between the decision and
    // the change. Returns the one it replaces.
    using Probe = void (*)();
    static Probe setHookChangeProbe (Probe probe);

protected:
    juce::var reportInvocationError (const InvocationError& error) override;
    void startFunctionRun (const juce::var& function, const juce::var::NativeFunctionArgs& args) override;
    void continueRun (const juce::var& answer) override;
    void cancelSuspendedRun() override;
    bool definesGlobal (const char* name) override;
    void checkSoon() override;
    void checkAfter (int delayMs) override;
    void checkAsUsual() override;
    bool timerHasFired() const override;
    // Pushes the script's global of that name read raw, and gives its type: no script code runs
    // for it (through the globals' __index outside a run, its first error would end the program).
    static int pushRawGlobal (lua_State* L, const char* name);

private:
    friend struct LuaTrampolines;

    // Runs the thread from its stack; the number of results, or -1 after a failure.
    int resumeRun (int argumentCount);
    int runCode (std::string_view source);
    // Closes the pending to-be-closed variables of the failed run as a protected call closes
    // them, with its error (a failing __close replaces it); the final status.
    int closeFailedRun (int status);
    void executeSource (std::string_view source);
    void newRunThread();
    void dropRunResults();
    void pushDynamicObject (lua_State* L, juce::DynamicObject& object, const juce::var& value, int depth);
    void putMethodsOfKind (lua_State* L, int kind);
    bool kindedObjectsCarryMethods() const override { return false; }
    void pushOpaque (lua_State* L, const juce::var& value, bool isMethod);
    juce::var tableToVar (lua_State* L, int index, int depth);
    void recordCallerLocation();
    void releaseReference (int registryRef);
    // The collector is calling a finalizer of Lua's library or of the studio's values.
    bool isCollectorFinalizing() const;
    void releaseDeferredReferences();
    Previous enterThread (lua_State* thread) override;
    void leaveThread (Previous previous) override;
    bool isRunStopping() const override { return isStopping(); }
    ScriptMemory& getRunMemory() override { return memory; }
    // A thread whose hook was set to poll at once polls as usual again (by the timer's signal
    // or every so many instructions), unless a poll is still wanted.
    void settleHook (lua_State* thread);
    // After a call of the host's on `thread`: the timer's signal may no longer reach it.
    void afterHostCall (lua_State* thread);
    // A thread that takes over polls at once when a poll is wanted, else as usual.
    void pollAsDue (lua_State* thread);
    // The run is being stopped, or the timer's signal came: a thread taking over polls at once.
    bool mustPollAtOnce() const;

    lua_State* state = nullptr;
    lua_State* runThread = nullptr;
    lua_State* callingState = nullptr;
    int runResults = 0;
    std::vector<const void*> conversionPath; // arrays, objects and tables being converted
    int runThreadRef = -2;
    bool closing = false;
    int methodMetatableRef = -2, valueMetatableRef = -2, scriptObjectsRef = -2;
    std::vector<int> kindMethodsRefs; // per kind of script object: its shared method values
    int finalizerTokenMetatableRef = -2, finalizerTokensRef = -2;
    // Set while a script's own finalizer runs, as script code, on its coroutine.
    bool runningScriptFinalizer = false;
    std::vector<int> deferredReleases; // references let go while the state was allocating
    juce::var hostObject;
    // The Lua thread running script code (null between runs), and whether it is to poll at every
    // instruction until the run polls as usual again (the run is being stopped).
    lua_State* runningThread = nullptr;
    bool checkPending = false;
    // Has the running Lua thread poll at the question's deadline, while the run lasts.
    std::optional<RunPollTimer> pollTimer;
    // Whether the timer was pending when last looked at: the threads poll by its signal alone.
    bool timerWillPoll = false;
    long countedPolls = 0;
    static Probe hookChangeProbe;
    // Asked by the library calls that loop inside the interpreter (pattern matching, moves),
    // with the bytes they scanned since they last asked.
    std::function<bool (std::size_t)> builtinStop = [this] (std::size_t bytes) { return shouldStopBuiltin (bytes); };
    // Asked between the pieces of a text being compiled.
    std::function<bool (std::size_t)> compileStop = [this] (std::size_t) { return shouldStopCompiling(); };
};
