#include "scripting/engines/LuaScriptEngine.h"

#include "formats/ProjectFormat.h"
#include "formats/Utf8Text.h"
#include "scripting/engines/LuaChunkReader.h"
#include "scripting/engines/LuaLibraries.h"
#include "scripting/engines/LuaOutermostThreads.h"
#include "scripting/engines/LuaPollSignal.h"
#include "scripting/engines/LuaStopQuestion.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

// A Lua value (above all a function) kept in the registry while a juce::var holds it.
class LuaScriptEngine::LuaReference : public SuspendableScriptEngine::Reference
{
public:
    LuaReference (LuaScriptEngine& e, lua_State* s, int r) : engine (&e), state (s), registryRef (r) {}
    ~LuaReference() override
    {
        if (state == nullptr)
            return;
        // Not while the state is in the middle of an allocation; the next native call or the
        // end of the run does it.
        if (engine->isHeapLocked())
            engine->deferredReleases.push_back (registryRef);
        else
            engine->releaseReference (registryRef);
    }
    void detach() override { state = nullptr, engine = nullptr; }

    LuaScriptEngine* engine;
    lua_State* state;
    int registryRef;
};

LuaScriptEngine::Probe LuaScriptEngine::hookChangeProbe = nullptr;

namespace
{
constexpr int instructionsBetweenChecks = 1000;
// A thread that must poll at once polls before its next instruction or its next call of any
// function, one in C too: a built-in that calls C functions back (a comparator, a replacement
// function, a metamethod) runs no instruction between them.
void pollAtOnce (lua_State* thread) { lua_sethook (thread, LuaPollSignal::hook(), LuaPollSignal::pollMask, 1); }
// Whether a thread polls every so many instructions, as it does where no timer's signal is sure
// to come.
bool pollsByCount (lua_State* thread)
{
    return lua_gethookmask (thread) == LUA_MASKCOUNT && lua_gethookcount (thread) == instructionsBetweenChecks;
}
constexpr int deepestConversion = 200;
// The name Lua gives the script's own text in its messages ("script:3: ..."), rewritten to the
// form both engines use ("line 3: ...").
constexpr const char* chunkName = "=script";
constexpr const char* chunkPrefix = "script:";

LuaScriptEngine* engineOf (lua_State* L) { return *static_cast<LuaScriptEngine**> (lua_getextraspace (L)); }

juce::String errorText (lua_State* L)
{
    size_t length = 0;
    if (const char* text = lua_tolstring (L, -1, &length))
        return ScriptEngine::reportableText ({ text, length }, Utf8Text::decodeLeniently);
    return "(error object is a " + juce::String (luaL_typename (L, -1)) + " value)";
}

// The innermost line of the script's own text on a thread's stack (after a failure too).
int currentScriptLine (lua_State* L)
{
    lua_Debug frame {};
    for (int level = 0; lua_getstack (L, level, &frame) != 0; ++level)
        if (lua_getinfo (L, "Sl", &frame) != 0 && frame.currentline > 0 && std::strcmp (frame.source, chunkName) == 0)
            return frame.currentline;
    return 0;
}

// "script:3: message" as "line 3: message"; a message without its line gets the given one.
juce::String withLine (const juce::String& message, int fallbackLine)
{
    if (message.startsWith (chunkPrefix))
    {
        const auto rest = message.substring (juce::String (chunkPrefix).length());
        const auto digits = rest.initialSectionContainingOnly ("0123456789");
        if (digits.isNotEmpty() && rest.substring (digits.length()).startsWith (":"))
            return ScriptEngine::atLine (digits.getIntValue(), rest.substring (digits.length() + 1).trimStart());
    }
    return ScriptEngine::atLine (fallbackLine, message);
}
} // namespace

// The C functions Lua calls: every native method, the finalizer of held values, the hook.
struct LuaTrampolines
{
    static int callMethod (lua_State* L)
    {
        const int n = lua_gettop (L);
        if (n <= 1)
            return luaL_error (L, "Calling a method without the object. Call it with a colon, as in QL:getProject().");
        auto* engine = engineOf (L);
        engine->releaseDeferredReferences();
        checkRun (L, nullptr); // a loop of native calls is checked at each of them
        auto* method = static_cast<juce::var*> (lua_touserdata (L, 1));
        if (method == nullptr || ! method->isMethod())
        {
            lua_pushstring (L, "A function is expected.");
            return lua_error (L);
        }

        juce::var result;
        {
            const juce::var self = engine->toVar (L, 2);
            juce::Array<juce::var> arguments;
            arguments.ensureStorageAllocated (n - 2);
            for (int i = 3; i <= n; ++i)
                arguments.add (engine->toVar (L, i));

            const ScopedCall call (*engine, L);
            result = method->getNativeFunction() (juce::var::NativeFunctionArgs (self, arguments.getRawDataPointer(), n - 2));
        }
        engine->afterHostCall (L);

        if (engine->mustSuspend (result))
        {
            jassert (L == engine->runThread); // the blocking calls refuse other coroutines first
            engine->suspended = true;
            return lua_yield (L, 0);
        }
        engine->pushVar (L, result);
        return 1;
    }

    static int releaseValue (lua_State* L)
    {
        auto* value = static_cast<juce::var*> (lua_touserdata (L, 1));
        if (value == nullptr)
        {
            lua_pushstring (L, "Garbage collection failed.");
            return lua_error (L);
        }
        value->~var();
        return 0;
    }

    // For a new block Lua passes the kind of object as its old size.
    static void* allocate (void* userData, void* block, size_t oldSize, size_t newSize)
    {
        auto* engine = static_cast<LuaScriptEngine*> (userData);
        // Lua forgets a finalizer whose call fails, and the allocations that set up the call
        // (its stack, its call frame) come before the finalizer's first step: a refusal there
        // (the stop, the limit) would leave whatever the finalizer frees (a library buffer, a
        // host value) held for good. A finalizer of Lua's or ours only lets go of memory; the
        // script's own runs as script code, inside the limit and asked about.
        if (engine->isCollectorFinalizing())
        {
            const ScriptMemory::ScopedHostCode unlimited (engine->memory);
            return engine->memory.resize (block, oldSize, newSize);
        }
        const bool grows = newSize > (block != nullptr ? oldSize : 0);
        // A built-in that keeps allocating (a string doubled again and again) is asked about here.
        if (grows && engine->memory.isEnforcing() && engine->shouldStopBuiltin (newSize))
            return nullptr;
        return engine->memory.resize (block, oldSize, newSize);
    }

    static int panic (lua_State* L)
    {
        std::fprintf (stderr, "Lua error outside a protected call: %s\n", errorText (L).toRawUTF8());
        return 0; // Lua ends the process
    }

    // setmetatable, checked as Lua's own checks it. Lua runs a finalizer (__gc) with hooks off,
    // so an endless one could not be stopped, and it takes the __gc of the metatable at the time
    // of collection, which a script may change at any time. So Lua never learns of a script's
    // finalizer: the table gets its metatable without __gc, and a token of ours, collected
    // with the table, runs whatever __gc the metatable has then on a coroutine with the hook.
    static int setMetatable (lua_State* L)
    {
        const int type = lua_type (L, 2);
        luaL_checktype (L, 1, LUA_TTABLE);
        luaL_argexpected (L, type == LUA_TNIL || type == LUA_TTABLE, 2, "nil or table");
        if (luaL_getmetafield (L, 1, "__metatable") != LUA_TNIL)
            return luaL_error (L, "cannot change a protected metatable");
        lua_settop (L, 2);
        bool finalized = false;
        if (type == LUA_TTABLE)
        {
            lua_pushliteral (L, "__gc");
            finalized = lua_rawget (L, 2) != LUA_TNIL; // kept on top while the field is away
            if (finalized)
            {
                lua_pushliteral (L, "__gc");
                lua_pushnil (L);
                lua_rawset (L, 2);
            }
        }
        lua_pushvalue (L, 2);
        lua_setmetatable (L, 1);
        if (! finalized)
        {
            lua_settop (L, 1);
            return 1;
        }
        lua_pushliteral (L, "__gc");
        lua_insert (L, 3);
        lua_rawset (L, 2);
        guardFinalizer (L, 1);
        lua_settop (L, 1);
        return 1;
    }

    // One token per table, kept in a table whose keys are weak: the token dies with its table.
    static void guardFinalizer (lua_State* L, int table)
    {
        auto* engine = engineOf (L);
        lua_rawgeti (L, LUA_REGISTRYINDEX, engine->finalizerTokensRef);
        lua_pushvalue (L, table);
        if (lua_rawget (L, -2) == LUA_TNIL)
        {
            lua_pop (L, 1);
            lua_pushvalue (L, table);
            lua_newuserdatauv (L, 0, 1);
            lua_pushvalue (L, table);
            lua_setiuservalue (L, -2, 1);
            lua_rawgeti (L, LUA_REGISTRYINDEX, engine->finalizerTokenMetatableRef);
            lua_setmetatable (L, -2);
            lua_rawset (L, -3);
            lua_pop (L, 1);
        }
        else
            lua_pop (L, 2);
    }

    static int runFinalizer (lua_State* L)
    {
        auto* engine = engineOf (L);
        if (engine->closing)
            return 0; // no script code runs once the engine goes
        lua_getiuservalue (L, 1, 1);
        if (lua_type (L, -1) != LUA_TTABLE || lua_getmetatable (L, -1) == 0)
            return 0;
        lua_pushliteral (L, "__gc");
        lua_rawget (L, -2);
        if (lua_isnil (L, -1))
            return 0;
        auto* thread = lua_newthread (L);
        LuaOutermostThreads::mark (thread);
        lua_pushvalue (L, -2);     // the finalizer
        lua_pushvalue (L, -5);     // its table
        lua_xmove (L, thread, 2);
        int results = 0;
        {
            const LuaScriptEngine::ScopedRun run (*engine);
            const ScriptMemory::ScopedScriptCode limited (engine->memory);
            const LuaStopUnwinding::ScopedThread running (*engine, thread);
            const juce::ScopedValueSetter<bool> scriptCode (engine->runningScriptFinalizer, true);
            lua_resume (thread, L, 1, &results); // a failing finalizer is ignored, as Lua does
        }
        return 0;
    }

    // Polls by the hook (with its event) and at every call of the host's (without).
    static void checkRun (lua_State* L, lua_Debug* hookEvent)
    {
        auto* engine = engineOf (L);
        if (pollsByCount (L))
            ++engine->countedPolls;
        LuaPollSignal::clearRequest(); // answered by this poll
        if (engine->shouldStopRun())
        {
            engine->checkSoon(); // no more of the script runs, caught or not, on any thread
            pollAtOnce (L);
            luaL_error (L, "%s", LuaStopQuestion::stoppedMessage);
        }
        // Only a poll of the hook looks again whether the timer's signal reaches the thread: the
        // system's answer costs more than many calls of the host.
        const auto& timer = engine->pollTimer;
        engine->timerWillPoll = timer && (hookEvent != nullptr ? timer->isPending() : engine->timerWillPoll && timer->isBeforeDeadline());
        engine->settleHook (L);
    }

    // Marks the native call in progress and the Lua thread it was made on.
    struct ScopedCall
    {
        ScopedCall (LuaScriptEngine& e, lua_State* L) : engine (e), previous (e.callingState)
        {
            ++engine.nativeCallDepth;
            engine.callingState = L;
        }
        ~ScopedCall()
        {
            --engine.nativeCallDepth;
            engine.callingState = previous;
        }
        LuaScriptEngine& engine;
        lua_State* previous;
    };
};

LuaScriptEngine::LuaScriptEngine (ScriptingHost* scriptingHost) : SuspendableScriptEngine (scriptingHost)
{
    state = lua_newstate (LuaTrampolines::allocate, this);
    lua_atpanic (state, LuaTrampolines::panic);
    LuaPollSignal::install (LuaTrampolines::checkRun);
    luaL_openlibs (state);
    // Lua's library makes the metatable of its large buffers' boxes (their __close and __gc) at
    // the first such buffer, registering it before filling it in: a stop between the two would
    // leave every later box of the engine unclosable and its buffer never freed. Made here, it
    // is made whole.
    {
        luaL_Buffer buffer;
        luaL_buffinitsize (state, &buffer, LUAL_BUFFERSIZE + 1);
        luaL_pushresult (&buffer);
        lua_pop (state, 1);
    }
    LuaLibraries::restrict (state, builtinStop, compileStop);
    LuaStopUnwinding::install (state, *this);
    LuaOutermostThreads::install (state);
    *static_cast<LuaScriptEngine**> (lua_getextraspace (state)) = this;
    lua_sethook (state, LuaTrampolines::checkRun, LUA_MASKCOUNT, instructionsBetweenChecks);

    lua_pushcfunction (state, LuaTrampolines::setMetatable);
    lua_setglobal (state, "setmetatable");

    // The metatables of our own values say false to getmetatable, so that no script reaches
    // their finalizers.
    const auto hiddenMetatable = [this] (lua_CFunction finalizer, lua_CFunction call) {
        lua_createtable (state, 0, 3);
        if (call != nullptr)
        {
            lua_pushcfunction (state, call);
            lua_setfield (state, -2, "__call");
        }
        lua_pushcfunction (state, finalizer);
        lua_setfield (state, -2, "__gc");
        lua_pushboolean (state, 0);
        lua_setfield (state, -2, "__metatable");
        return luaL_ref (state, LUA_REGISTRYINDEX);
    };
    methodMetatableRef = hiddenMetatable (LuaTrampolines::releaseValue, LuaTrampolines::callMethod);
    valueMetatableRef = hiddenMetatable (LuaTrampolines::releaseValue, nullptr);
    finalizerTokenMetatableRef = hiddenMetatable (LuaTrampolines::runFinalizer, nullptr);

    lua_createtable (state, 0, 0);
    lua_createtable (state, 0, 1);
    lua_pushstring (state, "k");
    lua_setfield (state, -2, "__mode");
    lua_setmetatable (state, -2);
    finalizerTokensRef = luaL_ref (state, LUA_REGISTRYINDEX);

    // Tables that stand for script objects, weakly keyed: the object each one was made from.
    lua_createtable (state, 0, 0);
    lua_createtable (state, 0, 1);
    lua_pushstring (state, "k");
    lua_setfield (state, -2, "__mode");
    lua_setmetatable (state, -2);
    scriptObjectsRef = luaL_ref (state, LUA_REGISTRYINDEX);

    hostObject = juce::var (createHostObject());
    pushVar (state, hostObject);
    lua_setglobal (state, "QL");
}

LuaScriptEngine::~LuaScriptEngine()
{
    detachReferences();
    closing = true;
    lua_close (state);
}

bool LuaScriptEngine::isCollectorFinalizing() const
{
    // Lua refuses every request of lua_gc, with -1, while the collector runs a finalizer (the
    // state is not yet known while Lua makes it).
    return state != nullptr && ! runningScriptFinalizer && lua_gc (state, LUA_GCISRUNNING) < 0;
}

void LuaScriptEngine::releaseReference (int registryRef)
{
    const ScriptMemory::ScopedHostCode unlimited (memory);
    luaL_unref (state, LUA_REGISTRYINDEX, registryRef);
}

void LuaScriptEngine::releaseDeferredReferences()
{
    const auto refs = std::exchange (deferredReleases, {});
    for (auto ref : refs)
        releaseReference (ref);
}

void LuaScriptEngine::checkSoon()
{
    checkPending = true;
    if (runningThread != nullptr)
        pollAtOnce (runningThread);
}

void LuaScriptEngine::checkAfter (int delayMs)
{
    pollTimer.emplace (delayMs); // the one set before is gone first
    timerWillPoll = pollTimer->isPending();
    if (runningThread != nullptr && ! mustPollAtOnce())
        settleHook (runningThread);
}

void LuaScriptEngine::checkAsUsual()
{
    pollTimer.reset();
    timerWillPoll = false;
    checkPending = false;
    LuaPollSignal::clearRequest();
    if (runningThread != nullptr)
        settleHook (runningThread);
}

bool LuaScriptEngine::timerHasFired() const { return LuaPollSignal::isRequested(); }

bool LuaScriptEngine::mustPollAtOnce() const { return checkPending || LuaPollSignal::isRequested(); }

void LuaScriptEngine::settleHook (lua_State* thread)
{
    if (checkPending)
        return;
    // A hook of any kind has the interpreter call into the debug library before every
    // instruction, which costs a quarter of the time of a loop of calls: while the run's timer is
    // sure to signal its deadline, nothing else need poll. Under a test's clock, or once the
    // deadline has passed (the run clock may not have reached it yet), the count polls.
    if (timerWillPoll ? lua_gethookmask (thread) == 0 : pollsByCount (thread))
        return;
    if (hookChangeProbe != nullptr)
        hookChangeProbe();
    if (timerWillPoll)
        lua_sethook (thread, nullptr, 0, 0);
    else
        lua_sethook (thread, LuaTrampolines::checkRun, LUA_MASKCOUNT, instructionsBetweenChecks);
    // The timer's signal may have come while the hook was being set, and been overwritten.
    if (LuaPollSignal::isRequested())
        pollAtOnce (thread);
}

LuaScriptEngine::Probe LuaScriptEngine::setHookChangeProbe (Probe probe) { return std::exchange (hookChangeProbe, probe); }

void LuaScriptEngine::afterHostCall (lua_State* thread)
{
    // A library the call ran on this thread may have held the timer's signal back, or put its
    // own handler in the studio's place: the count polls until its next poll has looked.
    if (timerWillPoll)
    {
        timerWillPoll = false;
        settleHook (thread);
    }
}

LuaScriptEngine::Previous LuaScriptEngine::enterThread (lua_State* thread)
{
    const Previous previous { std::exchange (runningThread, thread), LuaPollSignal::setTarget (thread) };
    pollAsDue (thread);
    return previous;
}

void LuaScriptEngine::leaveThread (Previous previous)
{
    runningThread = previous.ofEngine;
    LuaPollSignal::setTarget (previous.ofAny);
    if (runningThread != nullptr)
        pollAsDue (runningThread);
}

void LuaScriptEngine::pollAsDue (lua_State* thread)
{
    // A thread made before the run's timer was set carries the hook of its maker.
    if (mustPollAtOnce())
        pollAtOnce (thread);
    else
        settleHook (thread);
}

bool LuaScriptEngine::canWaitForAnswer() const
{
    return callingState == nullptr || (callingState == runThread && lua_isyieldable (callingState) != 0);
}

void LuaScriptEngine::newRunThread()
{
    if (runThreadRef != LUA_NOREF && runThreadRef != -2)
        luaL_unref (state, LUA_REGISTRYINDEX, runThreadRef);
    runThread = lua_newthread (state);
    LuaOutermostThreads::mark (runThread);
    runThreadRef = luaL_ref (state, LUA_REGISTRYINDEX);
    runResults = 0;
}

void LuaScriptEngine::dropRunResults()
{
    if (runThread != nullptr && ! suspended && lua_status (runThread) == LUA_OK)
        lua_settop (runThread, 0);
    runResults = 0;
}

int LuaScriptEngine::resumeRun (int argumentCount)
{
    int results = 0;
    int status;
    {
        const ScopedRun run (*this);
        const ScriptMemory::ScopedScriptCode limited (memory);
        const LuaStopUnwinding::ScopedThread running (*this, runThread);
        status = lua_resume (runThread, nullptr, argumentCount, &results);
    }
    releaseDeferredReferences();
    if ((status == LUA_OK || status == LUA_YIELD) && ! (status == LUA_OK && endStoppedRun()))
        return runResults = results;
    if (status == LUA_OK)
    {
        lua_settop (runThread, 0);
        return -1;
    }

    const int line = currentScriptLine (runThread);
    status = closeFailedRun (status);
    suspended = false;
    const auto message = withLine (errorText (runThread), line);
    lua_pop (runThread, 1);
    reportRunFailure (message, status == LUA_ERRMEM);
    return -1;
}

int LuaScriptEngine::closeFailedRun (int status)
{
    // A run stopped by the user runs no more of the script, not even its __close.
    if (isStopping())
        return status;
    const ScopedRun run (*this);
    const ScriptMemory::ScopedScriptCode limited (memory);
    const LuaStopUnwinding::ScopedThread running (*this, runThread);
    return lua_resetthread (runThread);
}

int LuaScriptEngine::runCode (std::string_view source)
{
    newRunThread();
    // Compiling is part of the run: asked about, and inside the memory limit, from the start.
    const ScopedRun run (*this);
    int status;
    {
        const ScriptMemory::ScopedScriptCode limited (memory);
        status = LuaChunkReader::load (runThread, source, chunkName, compileStop);
    }
    if (status != LUA_OK)
    {
        const auto message = withLine (errorText (runThread), 0);
        lua_pop (runThread, 1);
        reportCompileFailure (message, status == LUA_ERRMEM);
        return -1;
    }
    return resumeRun (0);
}

void LuaScriptEngine::execute (const juce::String& code) { executeSource ({ code.toRawUTF8(), code.getNumBytesAsUTF8() }); }

void LuaScriptEngine::executeFile (const juce::MemoryBlock& contents)
{
    const std::string_view bytes (static_cast<const char*> (contents.getData()), contents.getSize());
    switch (ProjectFormat::detectByteOrderMark (bytes.data(), bytes.size()))
    {
        case ProjectFormat::ByteOrderMark::none: return executeSource (bytes);
        case ProjectFormat::ByteOrderMark::utf8: return executeSource (bytes.substr (3));
        default: return execute (ProjectFormat::readText (contents));
    }
}

void LuaScriptEngine::executeSource (std::string_view source)
{
    if (! beginTextRun())
        return;
    if (runCode (source) >= 0)
        dropRunResults();
}

juce::var LuaScriptEngine::evaluate (const juce::String& code)
{
    if (! beginTextRun())
        return {};
    juce::var value;
    if (runCode ({ code.toRawUTF8(), code.getNumBytesAsUTF8() }) > 0 && ! suspended)
        value = toVar (runThread, -1);
    dropRunResults();
    return value;
}

int LuaScriptEngine::pushRawGlobal (lua_State* L, const char* name)
{
    lua_pushglobaltable (L);
    lua_pushstring (L, name);
    const int type = lua_rawget (L, -2);
    lua_remove (L, -2);
    return type;
}

bool LuaScriptEngine::definesGlobal (const char* name)
{
    // Globals with a metatable may give it through __index: the run that calls it finds out.
    const int top = lua_gettop (state);
    lua_pushglobaltable (state);
    const bool defined = pushRawGlobal (state, name) != LUA_TNIL || lua_getmetatable (state, top + 1) != 0;
    lua_settop (state, top);
    return defined;
}

juce::var LuaScriptEngine::getClientInfo() { return definesCalledFunction ("getClientInfo") ? evaluate ("return getClientInfo()") : juce::var(); }

juce::var LuaScriptEngine::getTranslations (const juce::String& languageCode)
{
    const bool defined = pushRawGlobal (state, "getTranslations") == LUA_TFUNCTION;
    lua_pop (state, 1);
    if (! defined)
        return {};

    // The language code goes in as a value, never as script text.
    if (! beginTextRun())
        return {};
    newRunThread();
    pushRawGlobal (runThread, "getTranslations");
    lua_pushstring (runThread, languageCode.toRawUTF8());
    juce::var value;
    if (resumeRun (1) > 0 && ! suspended)
        value = toVar (runThread, -1);
    dropRunResults();
    return value;
}

void LuaScriptEngine::runMain()
{
    if (definesCalledFunction ("main"))
        execute ("main()");
}

void LuaScriptEngine::startFunctionRun (const juce::var& function, const juce::var::NativeFunctionArgs& args)
{
    newRunThread();
    pushVar (runThread, function);
    for (int i = 0; i < args.numArguments; ++i)
        pushVar (runThread, args.arguments[i]);
    if (resumeRun (args.numArguments) >= 0)
        dropRunResults();
}

void LuaScriptEngine::continueRun (const juce::var& answer)
{
    suspended = false;
    pushVar (runThread, answer);
    if (resumeRun (1) >= 0)
        dropRunResults();
}

void LuaScriptEngine::cancelSuspendedRun()
{
    // The waiting run keeps nothing on the native stack: letting go of its thread ends it.
    suspended = false;
    luaL_unref (state, LUA_REGISTRYINDEX, runThreadRef);
    runThreadRef = LUA_NOREF;
    runThread = nullptr;
}

void LuaScriptEngine::recordCallerLocation()
{
    lua_Debug frame {};
    if (callingState != nullptr && lua_getstack (callingState, 1, &frame) != 0 && lua_getinfo (callingState, "nSl", &frame) != 0)
    {
        lastErrorLine = frame.currentline;
        lastErrorFunction = frame.name != nullptr ? reportableText (frame.name, Utf8Text::decodeLeniently) : juce::String();
    }
}

juce::var LuaScriptEngine::reportInvocationError (const InvocationError& error)
{
    if (errorHandler != nullptr)
    {
        recordCallerLocation();
        errorHandler->onInvocationError (*this, error);
        abort();
    }
    // Inside a script's call the script stops here for good (it is never resumed).
    if (nativeCallDepth > 0 && callingState != nullptr)
        lua_yield (callingState, 0);
    return {};
}

void LuaScriptEngine::pushOpaque (lua_State* L, const juce::var& value, bool isMethod)
{
    new (lua_newuserdatauv (L, sizeof (juce::var), 0)) juce::var (value);
    lua_rawgeti (L, LUA_REGISTRYINDEX, isMethod ? methodMetatableRef : valueMetatableRef);
    lua_setmetatable (L, -2);
}

void LuaScriptEngine::pushDynamicObject (lua_State* L, juce::DynamicObject& object, const juce::var& value, int depth)
{
    const auto& properties = object.getProperties();
    auto* kinded = dynamic_cast<KindedObject*> (&object);
    lua_createtable (L, 0, properties.size() + (kinded != nullptr ? methodsOfKind (kinded->kind).size() : 0));
    if (kinded != nullptr)
        putMethodsOfKind (L, kinded->kind);
    for (const auto& property : properties)
    {
        pushVar (L, property.value, depth + 1);
        lua_setfield (L, -2, property.name.getCharPointer().getAddress());
    }
    static const juce::Identifier pointerProperty ("__ptr__");
    if (properties.contains (pointerProperty))
    {
        // The table stands for a script object: it converts back to that very object.
        lua_rawgeti (L, LUA_REGISTRYINDEX, scriptObjectsRef);
        lua_pushvalue (L, -2);
        pushOpaque (L, value, false);
        lua_rawset (L, -3);
        lua_pop (L, 1);
    }
}

// Objects of one kind have the same methods: their values are made at the first object of the
// kind and put in every later one.
void LuaScriptEngine::putMethodsOfKind (lua_State* L, int kind)
{
    if ((size_t) kind >= kindMethodsRefs.size())
        kindMethodsRefs.resize ((size_t) kind + 1, LUA_NOREF);
    const auto firstOfKind = kindMethodsRefs[(size_t) kind] == LUA_NOREF;
    const auto& methods = methodsOfKind (kind);
    if (firstOfKind)
        lua_createtable (L, methods.size(), 0);
    else
        lua_rawgeti (L, LUA_REGISTRYINDEX, kindMethodsRefs[(size_t) kind]);
    lua_Integer position = 0;
    for (const auto& property : methods)
    {
        if (! property.value.isMethod())
            continue;
        ++position;
        if (firstOfKind)
        {
            pushOpaque (L, property.value, true);
            lua_pushvalue (L, -1);
            lua_rawseti (L, -3, position);
        }
        else
            lua_rawgeti (L, -1, position);
        lua_setfield (L, -3, property.name.getCharPointer().getAddress());
    }
    if (firstOfKind)
        kindMethodsRefs[(size_t) kind] = luaL_ref (L, LUA_REGISTRYINDEX);
    else
        lua_pop (L, 1);
}

void LuaScriptEngine::pushVar (lua_State* L, const juce::var& value, int depth)
{
    // An array or object met again on the way down (a cycle), or nested too deep, becomes nil.
    const void* identity = value.getArray() != nullptr ? (const void*) value.getArray() : (const void*) value.getDynamicObject();
    if (identity != nullptr)
    {
        if (depth > deepestConversion || std::find (conversionPath.begin(), conversionPath.end(), identity) != conversionPath.end())
            return lua_pushnil (L);
        conversionPath.push_back (identity);
    }
    const auto leave = juce::ScopeGuard { [this, identity] { if (identity != nullptr) conversionPath.pop_back(); } };

    if (value.isVoid() || value.isUndefined())
        lua_pushnil (L);
    else if (value.isInt() || value.isInt64())
        lua_pushinteger (L, (lua_Integer) (juce::int64) value);
    else if (value.isBool())
        lua_pushboolean (L, (bool) value ? 1 : 0);
    else if (value.isDouble())
        lua_pushnumber (L, (double) value);
    else if (value.isString())
    {
        const auto& text = value.toString();
        lua_pushlstring (L, text.toRawUTF8(), text.getNumBytesAsUTF8());
    }
    else if (auto* array = value.getArray())
    {
        lua_createtable (L, array->size(), 0);
        for (int i = 0; i < array->size(); ++i)
        {
            pushVar (L, array->getReference (i), depth + 1);
            lua_seti (L, -2, i + 1);
        }
    }
    else if (auto* object = value.getDynamicObject())
        pushDynamicObject (L, *object, value, depth);
    else if (auto* reference = dynamic_cast<LuaReference*> (value.getObject()))
    {
        if (reference->engine == this)
            lua_rawgeti (L, LUA_REGISTRYINDEX, reference->registryRef);
        else
            lua_pushnil (L);
    }
    else
        pushOpaque (L, value, value.isMethod());
}

juce::var LuaScriptEngine::tableToVar (lua_State* L, int index, int depth)
{
    lua_rawgeti (L, LUA_REGISTRYINDEX, scriptObjectsRef);
    lua_pushvalue (L, index);
    lua_rawget (L, -2);
    if (auto* scriptObject = static_cast<juce::var*> (lua_touserdata (L, -1)))
    {
        juce::var result (*scriptObject);
        lua_pop (L, 2);
        return result;
    }
    lua_pop (L, 2);

    // A table met again on the way down (a cycle), or nested too deep, converts to nothing. Read
    // raw, as stored: a run's value is converted after the run, where no script code may run.
    const auto* identity = lua_topointer (L, index);
    if (depth > deepestConversion || std::find (conversionPath.begin(), conversionPath.end(), identity) != conversionPath.end())
        return {};
    conversionPath.push_back (identity);
    const auto leave = juce::ScopeGuard { [this] { conversionPath.pop_back(); } };

    int steps = 0;
    bool sequence = true;
    lua_pushnil (L);
    while (lua_next (L, index) != 0)
    {
        lua_pop (L, 1);
        ++steps;
        if (sequence)
        {
            sequence = lua_rawgeti (L, index, steps) != LUA_TNIL;
            lua_pop (L, 1);
        }
    }

    if (sequence)
    {
        juce::Array<juce::var> array;
        array.ensureStorageAllocated (steps);
        for (int i = 1; i <= steps; ++i)
        {
            lua_rawgeti (L, index, i);
            array.add (toVar (L, -1, depth + 1));
            lua_pop (L, 1);
        }
        return array;
    }

    auto* object = new juce::DynamicObject();
    juce::var result (object);
    lua_pushnil (L);
    while (lua_next (L, index) != 0)
    {
        juce::String name;
        bool named = true;
        switch (lua_type (L, -2))
        {
            case LUA_TSTRING:
            case LUA_TNUMBER:
                lua_pushvalue (L, -2); // a copy, so the traversal key keeps its type
                name = juce::String::fromUTF8 (lua_tostring (L, -1));
                lua_pop (L, 1);
                break;
            case LUA_TBOOLEAN: break;
            default: named = false; break;
        }
        if (named)
            object->setProperty (name, toVar (L, -1, depth + 1));
        lua_pop (L, 1);
    }
    return result;
}

juce::var LuaScriptEngine::toVar (lua_State* L, int index, int depth)
{
    index = lua_absindex (L, index);
    switch (lua_type (L, index))
    {
        case LUA_TBOOLEAN: return lua_toboolean (L, index) != 0;
        case LUA_TNUMBER:
            if (lua_isinteger (L, index))
                return (juce::int64) lua_tointegerx (L, index, nullptr);
            return (double) lua_tonumberx (L, index, nullptr);
        case LUA_TSTRING:
        {
            // Any bytes: a literal of a script saved in Latin-1 reads as the text it shows.
            size_t length = 0;
            const char* text = lua_tolstring (L, index, &length);
            return Utf8Text::decodeLeniently ({ text, length });
        }
        case LUA_TTABLE: return tableToVar (L, index, depth);
        case LUA_TFUNCTION:
        case LUA_TTHREAD:
        case LUA_TLIGHTUSERDATA:
        {
            lua_pushvalue (L, index);
            auto* reference = new LuaReference (*this, state, luaL_ref (L, LUA_REGISTRYINDEX));
            keepReference (reference);
            return juce::var (reference);
        }
        case LUA_TUSERDATA:
        {
            juce::var result;
            if (lua_getmetatable (L, index) != 0)
            {
                lua_rawgeti (L, LUA_REGISTRYINDEX, methodMetatableRef);
                lua_rawgeti (L, LUA_REGISTRYINDEX, valueMetatableRef);
                if (lua_rawequal (L, -3, -2) || lua_rawequal (L, -3, -1))
                    result = *static_cast<juce::var*> (lua_touserdata (L, index));
                lua_pop (L, 3);
            }
            return result; // a userdata of another library (a file handle) has no value here
        }
        default: return {};
    }
}
