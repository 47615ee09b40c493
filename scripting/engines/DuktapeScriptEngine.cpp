#include "scripting/engines/DuktapeScriptEngine.h"

#include "scripting/engines/DuktapeConfig.h"
#include "scripting/engines/RunPollSignal.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <atomic>
#include <cmath>
#include <utility>

// A Duktape value (above all a function) kept in the heap's stash while a juce::var holds it.
class DuktapeScriptEngine::DuktapeReference : public SuspendableScriptEngine::Reference
{
public:
    DuktapeReference (DuktapeScriptEngine& e, duk_context* c, juce::String k) : engine (&e), context (c), key (std::move (k)) {}
    ~DuktapeReference() override
    {
        if (context != nullptr)
            engine->releaseStashed (key);
    }
    void detach() override { context = nullptr, engine = nullptr; }

    DuktapeScriptEngine* engine;
    duk_context* context;
    juce::String key;
};

namespace
{
constexpr size_t scriptStackBytes = 0x800000;
constexpr int deepestConversion = 200;

// Hidden keys: scripts can neither read nor forge the pointers kept under them.
#define QL_METHOD_KEY DUK_HIDDEN_SYMBOL ("method")
#define QL_VALUE_KEY DUK_HIDDEN_SYMBOL ("value")
#define QL_ORIGIN_KEY DUK_HIDDEN_SYMBOL ("origin")
// The script's own finalizer of an object, which the host's finalizer calls.
#define QL_FINALIZER_KEY DUK_HIDDEN_SYMBOL ("finalizer")

std::atomic<juce::int64> nextReferenceNumber { 0 };

DuktapeScriptEngine* engineOf (duk_context* ctx)
{
    duk_memory_functions functions {};
    duk_get_memory_functions (ctx, &functions);
    return static_cast<DuktapeScriptEngine*> (functions.udata);
}

// An error of the heap where no call protects it (out of memory, misuse): the engine's
// caller sees an exception instead of the process ending.
void heapFailed (void*, const char* message)
{
    throw std::runtime_error (std::string ("script heap failure: ") + (message != nullptr ? message : ""));
}

// An error of the script's call: without a C file and line it blames the script line that
// made the call.
duk_ret_t scriptError (duk_context* ctx, duk_errcode_t code, const char* message)
{
    duk_error_raw (ctx, code, nullptr, 0, "%s", message);
    return 0; // not reached: the error unwinds
}

// Duktape keeps characters beyond the 16-bit range as two surrogates of three bytes each (as
// ECMAScript sees them); the rest of the program speaks UTF-8.
std::string toDuktapeText (const juce::String& text)
{
    std::string bytes;
    bytes.reserve (text.getNumBytesAsUTF8());
    const auto put = [&bytes] (juce::juce_wchar c) {
        char encoded[8] = {};
        juce::CharPointer_UTF8 (encoded).write (c);
        bytes += encoded;
    };
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c > 0xffff)
        {
            const auto offset = c - 0x10000;
            put ((juce::juce_wchar) (0xd800 + (offset >> 10)));
            put ((juce::juce_wchar) (0xdc00 + (offset & 0x3ff)));
        }
        else
            put (c);
    }
    return bytes;
}

juce::String fromDuktapeText (const char* text, size_t length)
{
    // Decoded byte by byte, so that a surrogate pair joins into its character.
    std::u32string characters;
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);
    for (size_t i = 0; i < length;)
    {
        const auto lead = bytes[i];
        const int extra = lead < 0x80 ? 0 : lead < 0xe0 ? 1 : lead < 0xf0 ? 2 : 3;
        char32_t c = extra == 0 ? lead : extra == 1 ? (lead & 0x1f) : extra == 2 ? (lead & 0x0f) : (lead & 0x07);
        size_t next = i + 1;
        for (int k = 0; k < extra && next < length; ++k, ++next)
            c = (c << 6) | (bytes[next] & 0x3f);
        i = next;
        if (c >= 0xdc00 && c < 0xe000 && ! characters.empty() && characters.back() >= 0xd800 && characters.back() < 0xdc00)
            characters.back() = 0x10000 + ((characters.back() - 0xd800) << 10) + (c - 0xdc00);
        else
            characters.push_back (c);
    }
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (characters.c_str())));
}

juce::String safeText (duk_context* ctx, duk_idx_t index)
{
    duk_size_t length = 0;
    const char* text = duk_safe_to_lstring (ctx, index, &length);
    return fromDuktapeText (text, length);
}

juce::String fromDuktapeBytes (std::string_view text) { return fromDuktapeText (text.data(), text.size()); }

// A text of the script's making (an error's message, a function's name), as much of it as the
// studio reports.
juce::String reportableText (const char* text, size_t length) { return ScriptEngine::reportableText ({ text, length }, fromDuktapeBytes); }

juce::String safeReportableText (duk_context* ctx, duk_idx_t index)
{
    duk_size_t length = 0;
    const char* text = duk_safe_to_lstring (ctx, index, &length);
    return reportableText (text, length);
}

// An error's text as its standard toString gives it, from its own data alone ("message", and
// "name" or else its kind): it runs no code and needs no memory of the heap.
juce::String plainErrorText (duk_context* ctx, duk_idx_t index)
{
    if (duk_is_string (ctx, index))
        return safeReportableText (ctx, index);
    static const char* const kinds[] = { "Error", "Error", "EvalError", "RangeError", "ReferenceError", "SyntaxError", "TypeError", "URIError" };
    const auto kind = (size_t) duk_get_error_code (ctx, index);
    size_t length = 0;
    const char* text = qlDuktapeOwnText (ctx, index, "name", &length);
    const auto name = text != nullptr ? reportableText (text, length) : juce::String (kinds[kind < std::size (kinds) ? kind : 0]);
    text = qlDuktapeOwnText (ctx, index, "message", &length);
    const auto message = text != nullptr ? reportableText (text, length) : juce::String();
    return message.isEmpty() ? name : name + ": " + message;
}

duk_ret_t convertToText (duk_context* ctx, void*)
{
    duk_to_string (ctx, -1);
    return 1;
}

// The text of a value a run threw, by its own toString, which is the script's code; where that
// fails (the memory limit is reached, or the run is being stopped), its plain text.
juce::String thrownText (duk_context* ctx, duk_idx_t index)
{
    index = duk_normalize_index (ctx, index);
    duk_dup (ctx, index);
    juce::String text;
    if (duk_safe_call (ctx, convertToText, nullptr, 1, 1) == DUK_EXEC_SUCCESS && duk_is_string (ctx, -1))
        text = safeReportableText (ctx, -1);
    else
        text = plainErrorText (ctx, index);
    duk_pop (ctx);
    return text;
}

// Duktape ends a syntax error with its place, "... (line 3)" or "... (line 3, end of input)";
// both engines put the line first.
juce::String lineFirst (const juce::String& message)
{
    const auto start = message.lastIndexOf (" (line ");
    if (start < 0 || ! message.endsWith (")"))
        return message;
    const auto place = message.substring (start + 7, message.length() - 1);
    const auto line = place.initialSectionContainingOnly ("0123456789");
    if (line.isEmpty())
        return message;
    const auto rest = place.substring (line.length()).trimCharactersAtStart (", ");
    return ScriptEngine::atLine (line.getIntValue(), message.substring (0, start) + (rest.isNotEmpty() ? " (" + rest + ")" : juce::String()));
}

juce::var* pointerAt (duk_context* ctx, duk_idx_t index, const char* key)
{
    juce::var* value = nullptr;
    if (duk_get_prop_string (ctx, index, key) != 0)
        value = static_cast<juce::var*> (duk_get_pointer (ctx, -1));
    duk_pop (ctx);
    return value;
}
} // namespace

bool qlDuktapeRunMustStop (void* heapUserData)
{
    return heapUserData != nullptr && static_cast<DuktapeScriptEngine*> (heapUserData)->runMustStop();
}

bool qlDuktapeBuiltinMustStop (void* heapUserData, bool collecting)
{
    return heapUserData != nullptr && static_cast<DuktapeScriptEngine*> (heapUserData)->builtinMustStop (0, collecting);
}

// The heap's memory, through the engine's limit. Duktape does not say how large a block was,
// so each block carries its size in front.
struct DuktapeHeapMemory
{
    static constexpr size_t headerBytes = alignof (std::max_align_t);

    static void* resize (void* udata, void* block, size_t size)
    {
        auto* engine = static_cast<DuktapeScriptEngine*> (udata);
        auto* start = block != nullptr ? static_cast<char*> (block) - headerBytes : nullptr;
        const size_t old = start != nullptr ? *reinterpret_cast<size_t*> (start) : 0;
        if (size == 0)
            return engine->memory.resize (start, old + headerBytes, 0);
        // A built-in that keeps allocating (a join of a billion elements) is asked about here.
        if (size > old && engine->memory.isEnforcing() && engine->builtinMustStop (size, qlDuktapeIsCollecting (engine->context)))
        {
            if (qlDuktapeCollectorCanRun (engine->context))
                ++engine->collectionsForcedByStops;
            return nullptr;
        }
        auto* moved = static_cast<char*> (engine->memory.resize (start, start != nullptr ? old + headerBytes : 0, size + headerBytes));
        if (moved == nullptr)
            return nullptr;
        *reinterpret_cast<size_t*> (moved) = size;
        return moved + headerBytes;
    }

    static void* allocate (void* udata, duk_size_t size) { return resize (udata, nullptr, size); }
    static void* reallocate (void* udata, void* block, duk_size_t size) { return resize (udata, block, size); }
    static void release (void* udata, void* block) { resize (udata, block, 0); }
};

// The C functions Duktape calls: every native method and the finalizer of held values.
struct DuktapeTrampolines
{
    static duk_ret_t callMethod (duk_context* ctx)
    {
        auto* engine = engineOf (ctx);
        engine->releaseDeferredValues();
        if (engine->cancelling)
            return scriptError (ctx, DUK_ERR_ERROR, "the script was cancelled.");
        if (engine->shouldStopRun()) // a loop of native calls is checked at each of them
            return scriptError (ctx, DUK_ERR_RANGE_ERROR, "the script was stopped.");

        const auto n = duk_get_top (ctx);
        duk_push_current_function (ctx);
        auto* stored = pointerAt (ctx, -1, QL_METHOD_KEY);
        duk_pop (ctx);
        // The function being called keeps its method alive until the call returns.
        static const juce::var none;
        const juce::var& method = stored != nullptr ? *stored : none;
        duk_push_this (ctx);
        const juce::var self = engine->toVar (-1);
        duk_pop (ctx);

        if (! method.isMethod())
            return scriptError (ctx, DUK_ERR_TYPE_ERROR, "A function is expected.");
        if (self.isVoid() || self.isUndefined())
            return scriptError (ctx, DUK_ERR_EVAL_ERROR, "Calling a method without the object. Call it on its object, as in QL.getProject().");

        juce::var result;
        {
            juce::Array<juce::var> arguments;
            arguments.ensureStorageAllocated (n);
            for (duk_idx_t i = 0; i < n; ++i)
                arguments.add (engine->toVar (i));
            ++engine->nativeCallDepth;
            const auto leave = juce::ScopeGuard { [engine] { --engine->nativeCallDepth; } };
            result = method.getNativeFunction() (juce::var::NativeFunctionArgs (self, arguments.getRawDataPointer(), n));
        }

        if (engine->mustSuspend (result))
        {
            engine->suspended = true;
            engine->scriptThread->suspend();
            // Entered again: with the answer on top, or to be cancelled.
            if (engine->cancelling)
                return scriptError (ctx, DUK_ERR_ERROR, "the script was cancelled.");
            return 1;
        }
        engine->pushVar (result);
        return 1;
    }

    // Reads the value on top into the engine's runValue and leaves it there.
    static duk_ret_t readRunValue (duk_context*, void* engine)
    {
        auto& self = *static_cast<DuktapeScriptEngine*> (engine);
        self.runValue = self.toVar (-1);
        return 1;
    }

    // The script's getTranslations with the language code (argument 0), when it is an object;
    // else nothing.
    static duk_ret_t callTranslations (duk_context* ctx)
    {
        duk_get_global_string (ctx, "getTranslations");
        if (duk_get_type (ctx, -1) != DUK_TYPE_OBJECT)
            return 0;
        duk_insert (ctx, 0);
        duk_call (ctx, 1);
        return 1;
    }

    // The values the host keeps on the object itself; an object that inherits from it keeps
    // none of its own.
    static bool holdsHostValues (duk_context* ctx, duk_idx_t index)
    {
        for (auto* key : { QL_METHOD_KEY, QL_VALUE_KEY, QL_ORIGIN_KEY })
            if (qlDuktapeOwnPointer (ctx, index, key) != nullptr)
                return true;
        return false;
    }

    // The only finalizer of the heap: it calls the script's own finalizer of the object (argument
    // 0), while script code may run at all, then releases what the host keeps on the object.
    static duk_ret_t finalize (duk_context* ctx)
    {
        bool scripted = false;
        if (duk_get_prop_string (ctx, 0, QL_FINALIZER_KEY) != 0 && duk_is_callable (ctx, -1))
        {
            scripted = true;
            auto* engine = engineOf (ctx);
            if (engine->scriptFinalizersMayRun())
            {
                duk_dup (ctx, 0);
                duk_dup (ctx, 1); // whether the heap is being destroyed
                const juce::ScopedValueSetter<bool> script (engine->runningScriptFinalizer, true);
                (void) duk_pcall (ctx, 2); // its failure is the script's own: the host's values go all the same
            }
        }
        duk_pop (ctx);

        bool released = false;
        for (auto* key : { QL_METHOD_KEY, QL_VALUE_KEY, QL_ORIGIN_KEY })
            if (auto* value = static_cast<juce::var*> (qlDuktapeTakeOwnPointer (ctx, 0, key)))
            {
                delete value;
                released = true;
            }
        if (! released && ! scripted)
            return scriptError (ctx, DUK_ERR_ERROR, "Garbage collection failed.");
        return 0;
    }

    static void pushFinalizer (duk_context* ctx) { duk_push_c_function (ctx, finalize, 2); }

    // Duktape.fin as scripts see it: (object, finalizer) sets the object's finalizer, (object)
    // gives it. The script's finalizer is kept beside the host's, which calls it.
    static duk_ret_t scriptFinalizer (duk_context* ctx)
    {
        duk_require_object (ctx, 0);
        if (duk_get_top (ctx) < 2)
        {
            duk_get_prop_string (ctx, 0, QL_FINALIZER_KEY);
            return 1;
        }
        duk_set_top (ctx, 2);
        const bool callable = duk_is_callable (ctx, 1) != 0;
        duk_put_prop_string (ctx, 0, QL_FINALIZER_KEY);
        if (callable || holdsHostValues (ctx, 0))
            pushFinalizer (ctx);
        else
            duk_push_undefined (ctx); // nothing left to finalize
        duk_set_finalizer (ctx, 0);
        return 0;
    }

    // Deletes the stash's entries named by the engine's deferred keys (the udata).
    static duk_ret_t deleteStashed (duk_context* ctx, void* keys)
    {
        duk_push_global_stash (ctx);
        for (const auto& key : *static_cast<const juce::StringArray*> (keys))
            duk_del_prop_string (ctx, -1, key.toRawUTF8());
        return 0;
    }

    // Reads the error on top into the engine's runError and runErrorLine.
    static duk_ret_t readRunError (duk_context* ctx, void* engine)
    {
        auto& self = *static_cast<DuktapeScriptEngine*> (engine);
        // The script line the error blames, when it is an error object that names one.
        if (duk_is_error (ctx, 0))
        {
            duk_get_prop_string (ctx, 0, "lineNumber");
            self.runErrorLine = duk_get_int_default (ctx, -1, 0);
            duk_pop (ctx);
        }
        self.runError = thrownText (ctx, 0);
        return 0;
    }
};

DuktapeScriptEngine::DuktapeScriptEngine (ScriptingHost* scriptingHost) : SuspendableScriptEngine (scriptingHost)
{
    context = duk_create_heap (DuktapeHeapMemory::allocate, DuktapeHeapMemory::reallocate, DuktapeHeapMemory::release, this, heapFailed);
    // No finalizer runs while host code works on the heap: only inside runs.
    qlDuktapeHoldFinalizers (context);
    RunPollSignal::install();
    hostObject = juce::var (createHostObject());
    pushVar (hostObject);
    duk_put_global_string (context, "QL");

    duk_get_global_string (context, "Duktape");
    duk_push_string (context, "fin");
    duk_push_c_function (context, DuktapeTrampolines::scriptFinalizer, DUK_VARARGS);
    duk_def_prop (context, -3, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_FORCE);
    duk_pop (context);
}

DuktapeScriptEngine::~DuktapeScriptEngine()
{
    if (suspended)
        cancelSuspendedRun();
    scriptThread.reset();
    detachReferences();
    // The heap finalizes all it holds as it goes: the host's values are released, and nothing of
    // the script runs, its finalizers included.
    cancelling = true;
    qlDuktapeReleaseFinalizers (context);
    duk_destroy_heap (context);
}

DuktapeScriptEngine::ScopedScriptCode::ScopedScriptCode (DuktapeScriptEngine& e) : engine (e), limited (e.memory)
{
    if (engine.scriptCodeDepth++ == 0)
        qlDuktapeReleaseFinalizers (engine.context);
}

DuktapeScriptEngine::ScopedScriptCode::~ScopedScriptCode()
{
    if (--engine.scriptCodeDepth == 0)
        qlDuktapeHoldFinalizers (engine.context);
}

bool DuktapeScriptEngine::runOnScriptThread (int argumentCount)
{
    jassert (! suspended); // a waiting run is never replaced
    pendingArgumentCount = argumentCount;
    callResult = DUK_EXEC_SUCCESS;
    scriptThread = std::make_unique<ScriptCothread> (scriptStackBytes, [this] {
        releaseDeferredValues(); // what earlier runs let go, and the finalizers waiting
        callResult = duk_pcall (context, pendingArgumentCount);
        endOnScriptThread();
    });
    enterScriptThread();
    return afterScriptThread();
}

void DuktapeScriptEngine::endOnScriptThread()
{
    // The value or error is read, and let go, inside the run: a getter, a conversion or a
    // finalizer of the script's then runs under the stop question and the memory limit, and
    // its error is the run's, where after the run it would escape them.
    if (callResult == DUK_EXEC_SUCCESS)
        callResult = duk_safe_call (context, DuktapeTrampolines::readRunValue, this, 1, 1);
    if (callResult != DUK_EXEC_SUCCESS)
    {
        runError = "Error";
        runErrorLine = 0;
        duk_safe_call (context, DuktapeTrampolines::readRunError, this, 1, 1);
    }
    duk_pop (context);
    releaseDeferredValues();
}

void DuktapeScriptEngine::enterScriptThread (bool timed)
{
    const ScopedScriptCode scriptCode (*this);
    if (! timed)
        return scriptThread->enter();
    const ScopedRun run (*this);
    scriptThread->enter();
}

bool DuktapeScriptEngine::builtinMustStop (size_t bytes, bool collecting)
{
    if (! memory.isEnforcing())
        return false; // host code, or the heap's destruction: nothing of the script runs there
    if (isStopping())
    {
        // Not even a built-in of the script's (a finalizer's, a hook's on the errors of the
        // unwinding) may run on after the stop: refused at its call, it stops at once. The
        // collector goes on, and so does the heap's work around a finalizer and the host's own
        // part of it (releasing what it wraps), outside the script's finalizer it calls.
        if (collecting || (qlDuktapeRunsFinalizers (context) && ! runningScriptFinalizer))
            return false;
    }
    else if (! shouldStopBuiltin (bytes) || collecting)
        return false;
    holdCollector(); // where the stop was answered inside a collection, which could not be held
    ++stopsOfBuiltins;
    return true;
}

void DuktapeScriptEngine::holdCollector()
{
    if (! collectorHeld)
        collectorHeld = qlDuktapeHoldCollector (context);
}

void DuktapeScriptEngine::checkSoon() { qlDuktapePollAtNextInstruction (context); }

void DuktapeScriptEngine::checkAfter (int delayMs)
{
    pollTimer.emplace (delayMs); // the one set before is gone first
}

bool DuktapeScriptEngine::timerHasFired() const { return RunPollSignal::isRequested(); }

void DuktapeScriptEngine::checkAsUsual()
{
    pollTimer.reset();
    RunPollSignal::clearRequest();
    if (collectorHeld)
        qlDuktapeReleaseCollector (context);
    collectorHeld = false;
}

void DuktapeScriptEngine::releaseStashed (const juce::String& key)
{
    // Never at once: the value's finalizers may be the script's, and a juce::var may let go
    // anywhere, between runs or in the middle of a built-in.
    deferredReleases.add (key);
}

void DuktapeScriptEngine::releaseDeferredValues()
{
    jassert (memory.isEnforcing() && ! isHeapLocked());
    if (! deferredReleases.isEmpty())
    {
        const auto keys = std::exchange (deferredReleases, {});
        // Protected: a deletion meets no error of its own, but this may run where none may pass.
        duk_safe_call (context, DuktapeTrampolines::deleteStashed, (void*) &keys, 0, 1);
        duk_pop (context);
    }
    qlDuktapeRunFinalizersDue (context);
}

bool DuktapeScriptEngine::afterScriptThread()
{
    if (! scriptThread->hasFinished())
        return false; // waiting for a dialog's answer
    if (callResult == DUK_EXEC_SUCCESS && endStoppedRun())
    {
        runValue = juce::var(); // the value of a run the user stopped
        return false;
    }
    if (callResult == DUK_EXEC_SUCCESS)
        return true;

    const auto line = runErrorLine;
    const auto message = std::exchange (runError, {});
    if (message == "__invocation_error__")
    {
        abort(); // reported already
        return false;
    }
    if (line > 0)
        lastErrorLine = line;
    reportRunFailure (atLine (line, message), message.endsWith ("alloc failed") || message.startsWith ("DoubleError"));
    return false;
}

bool DuktapeScriptEngine::runCode (const juce::String& code)
{
    // Compiling is part of the run: asked about at the compiler's allocations (folding a chain of
    // constant strings costs the square of its length), and inside the memory limit.
    const ScopedRun run (*this);
    bool compiled = true;
    juce::String message;
    {
        const ScopedScriptCode scriptCode (*this);
        if (duk_pcompile_string (context, 0, code.toRawUTF8()) != 0)
        {
            // The compiler's own error: its plain text, so that no toString of the script's runs
            // and a full heap still names the reason.
            compiled = false;
            message = plainErrorText (context, -1);
            duk_pop (context);
        }
    }
    if (! compiled)
    {
        reportCompileFailure (lineFirst (message), message.endsWith ("alloc failed") || message.startsWith ("DoubleError"));
        return false;
    }
    return runOnScriptThread (0);
}

juce::var DuktapeScriptEngine::takeValue (bool finished)
{
    if (! finished)
        return {};
    return std::exchange (runValue, juce::var());
}

void DuktapeScriptEngine::execute (const juce::String& code)
{
    if (! beginTextRun())
        return;
    takeValue (runCode (code));
}

juce::var DuktapeScriptEngine::evaluate (const juce::String& code)
{
    if (! beginTextRun())
        return {};
    return takeValue (runCode (code));
}

bool DuktapeScriptEngine::definesGlobal (const char* name)
{
    // Its own property, asked for without reading it, so that no getter or trap of the script
    // runs outside a run.
    duk_push_global_object (context);
    duk_push_string (context, name);
    duk_get_prop_desc (context, -2, 0);
    const bool defined = ! duk_is_undefined (context, -1);
    duk_pop_2 (context);
    return defined;
}

juce::var DuktapeScriptEngine::getClientInfo() { return definesCalledFunction ("getClientInfo") ? evaluate ("getClientInfo()") : juce::var(); }

juce::var DuktapeScriptEngine::getTranslations (const juce::String& languageCode)
{
    if (! beginTextRun())
        return {};
    // Looked up inside the run: a getter of the script's runs there under the stop question and
    // its error is reported, where outside a run it would escape the engine.
    duk_push_c_function (context, DuktapeTrampolines::callTranslations, 1);
    // The language code goes in as a value, never as script text.
    duk_push_string (context, toDuktapeText (languageCode).c_str());
    return takeValue (runOnScriptThread (1));
}

void DuktapeScriptEngine::runMain()
{
    if (definesCalledFunction ("main"))
        execute ("main()");
}

void DuktapeScriptEngine::startFunctionRun (const juce::var& function, const juce::var::NativeFunctionArgs& args)
{
    pushVar (function);
    for (int i = 0; i < args.numArguments; ++i)
        pushVar (args.arguments[i]);
    takeValue (runOnScriptThread (args.numArguments));
}

void DuktapeScriptEngine::continueRun (const juce::var& answer)
{
    suspended = false;
    pushVar (answer); // the result of the call that is waiting
    enterScriptThread();
    takeValue (afterScriptThread());
}

void DuktapeScriptEngine::cancelSuspendedRun()
{
    // The waiting call raises an error, and the interpreter refuses every further step of the
    // script, so the run returns and its stack is released.
    cancelling = true;
    suspended = false;
    enterScriptThread (false);
    jassert (scriptThread->hasFinished());
    runError = {};
    cancelling = false;
}

void DuktapeScriptEngine::recordCallerLocation()
{
    duk_inspect_callstack_entry (context, -2); // the script function that called the method
    if (duk_is_object (context, -1))
    {
        if (duk_get_prop_string (context, -1, "lineNumber") != 0)
            lastErrorLine = duk_to_int (context, -1);
        duk_pop (context);
        if (duk_get_prop_string (context, -1, "function") != 0)
            lastErrorFunction = safeReportableText (context, -1);
        duk_pop (context);
    }
    duk_pop (context);
}

juce::var DuktapeScriptEngine::reportInvocationError (const InvocationError& error)
{
    if (errorHandler != nullptr)
    {
        if (nativeCallDepth > 0)
            recordCallerLocation();
        errorHandler->onInvocationError (*this, error);
        abort();
    }
    // Inside a script's call the run ends here, without a second report.
    if (nativeCallDepth > 0)
    {
        duk_push_string (context, "__invocation_error__");
        (void) duk_throw (context);
    }
    return {};
}

void DuktapeScriptEngine::pushWrappedVar (const juce::var& value, const char* key)
{
    duk_push_pointer (context, new juce::var (value));
    duk_put_prop_string (context, -2, key);
    DuktapeTrampolines::pushFinalizer (context);
    duk_set_finalizer (context, -2);
}

void DuktapeScriptEngine::pushMethod (const juce::var& method)
{
    duk_push_c_function (context, DuktapeTrampolines::callMethod, DUK_VARARGS);
    pushWrappedVar (method, QL_METHOD_KEY);
}

void DuktapeScriptEngine::pushDynamicObject (juce::DynamicObject& object, const juce::var& value, int depth)
{
    // The data on the object, the methods on its prototype: one prototype for every object of a
    // kind, made at its first object and kept for the heap's life, as a class's prototype is. A
    // method a script sets on one object stays on that object.
    auto* kinded = dynamic_cast<KindedObject*> (&object);
    const auto data = duk_push_object (context);
    if (kinded != nullptr && ! pushKindPrototype (kinded->kind))
    {
        const auto methods = duk_push_object (context);
        for (const auto& property : methodsOfKind (kinded->kind))
            if (property.value.isMethod())
            {
                pushMethod (property.value);
                duk_put_prop_string (context, methods, toDuktapeText (property.name.toString()).c_str());
            }
        duk_push_global_stash (context);
        duk_dup (context, methods);
        duk_put_prop_string (context, -2, kindPrototypeKey (kinded->kind).c_str());
        duk_pop (context);
        kindPrototypes[(size_t) kinded->kind] = true;
    }
    else if (kinded == nullptr)
        duk_push_object (context);
    const auto methods = duk_get_top_index (context);
    for (const auto& property : object.getProperties())
    {
        pushVar (property.value, depth + 1);
        duk_put_prop_string (context, property.value.isMethod() ? methods : data, toDuktapeText (property.name.toString()).c_str());
    }
    duk_set_prototype (context, data);

    // A script object converts back to that very object.
    if (object.hasProperty ("__ptr__"))
        pushWrappedVar (value, QL_ORIGIN_KEY);
}

std::string DuktapeScriptEngine::kindPrototypeKey (int kind)
{
    return DUK_HIDDEN_SYMBOL ("kind") + std::to_string (kind);
}

bool DuktapeScriptEngine::pushKindPrototype (int kind)
{
    if ((size_t) kind >= kindPrototypes.size())
        kindPrototypes.resize ((size_t) kind + 1);
    if (! kindPrototypes[(size_t) kind])
        return false;
    duk_push_global_stash (context);
    duk_get_prop_string (context, -1, kindPrototypeKey (kind).c_str());
    duk_remove (context, -2);
    return true;
}

void DuktapeScriptEngine::pushVar (const juce::var& value, int depth)
{
    // An array or object met again on the way down (a cycle), or nested too deep, becomes null.
    const void* identity = value.getArray() != nullptr ? (const void*) value.getArray() : (const void*) value.getDynamicObject();
    if (identity != nullptr)
    {
        if (depth > deepestConversion || std::find (conversionPath.begin(), conversionPath.end(), identity) != conversionPath.end())
            return duk_push_null (context);
        conversionPath.push_back (identity);
    }
    const auto leave = juce::ScopeGuard { [this, identity] { if (identity != nullptr) conversionPath.pop_back(); } };

    if (value.isVoid())
        duk_push_null (context);
    else if (value.isUndefined())
        duk_push_undefined (context);
    else if (value.isInt() || value.isInt64())
        duk_push_number (context, (double) (juce::int64) value);
    else if (value.isBool())
        duk_push_boolean (context, (bool) value ? 1 : 0);
    else if (value.isString())
    {
        const auto& text = value.toString();
        const auto bytes = toDuktapeText (text);
        duk_push_lstring (context, bytes.data(), bytes.size());
    }
    else if (auto* array = value.getArray())
    {
        const auto index = duk_push_array (context);
        for (int i = 0; i < array->size(); ++i)
        {
            pushVar (array->getReference (i), depth + 1);
            duk_put_prop_index (context, index, (duk_uarridx_t) i);
        }
    }
    else if (auto* object = value.getDynamicObject())
        pushDynamicObject (*object, value, depth);
    else if (auto* reference = dynamic_cast<DuktapeReference*> (value.getObject()))
    {
        duk_push_global_stash (context);
        if (reference->engine != this || duk_get_prop_string (context, -1, reference->key.toRawUTF8()) == 0)
        {
            duk_pop (context);
            duk_push_undefined (context);
        }
        duk_remove (context, -2);
    }
    else if (value.isMethod())
        pushMethod (value);
    else if (value.isObject() || value.isBinaryData())
    {
        duk_push_object (context);
        pushWrappedVar (value, QL_VALUE_KEY);
    }
    else
        duk_push_number (context, (double) value);
}

juce::var DuktapeScriptEngine::referenceTo (duk_idx_t index)
{
    const auto key = "__ref_" + juce::String (nextReferenceNumber++);
    duk_push_global_stash (context);
    duk_dup (context, index);
    duk_put_prop_string (context, -2, key.toRawUTF8());
    duk_pop (context);
    auto* reference = new DuktapeReference (*this, context, key);
    keepReference (reference);
    return juce::var (reference);
}

juce::var DuktapeScriptEngine::toVar (duk_idx_t index, int depth)
{
    index = duk_normalize_index (context, index);
    switch (duk_get_type (context, index))
    {
        case DUK_TYPE_UNDEFINED: return juce::var::undefined();
        case DUK_TYPE_BOOLEAN: return duk_get_boolean (context, index) != 0;
        case DUK_TYPE_NUMBER:
        {
            const double number = duk_get_number (context, index);
            if (std::trunc (number) == number && number >= -2147483648.0 && number <= 2147483647.0)
                return (int) number; // negative zero too
            return number;
        }
        case DUK_TYPE_STRING:
        {
            duk_size_t length = 0;
            const char* text = duk_get_lstring (context, index, &length);
            return fromDuktapeText (text, length);
        }
        case DUK_TYPE_POINTER:
        {
            auto* value = static_cast<juce::var*> (duk_get_pointer (context, index));
            return value != nullptr ? *value : juce::var();
        }
        case DUK_TYPE_BUFFER:
        case DUK_TYPE_LIGHTFUNC: return referenceTo (index);
        case DUK_TYPE_OBJECT: break;
        default: return {};
    }

    if (auto* origin = pointerAt (context, index, QL_ORIGIN_KEY))
        return *origin;
    if (duk_is_function (context, index) || duk_is_thread (context, index))
        return referenceTo (index);
    if (auto* wrapped = pointerAt (context, index, QL_VALUE_KEY))
        return *wrapped;

    // An object met again on the way down (a cycle), or nested too deep, converts to nothing.
    const auto* identity = duk_get_heapptr (context, index);
    if (depth > deepestConversion || std::find (conversionPath.begin(), conversionPath.end(), identity) != conversionPath.end())
        return {};
    conversionPath.push_back (identity);
    const auto leave = juce::ScopeGuard { [this] { conversionPath.pop_back(); } };

    if (duk_is_array (context, index))
    {
        const auto length = (int) duk_get_length (context, index);
        juce::Array<juce::var> array;
        array.ensureStorageAllocated (length);
        for (int i = 0; i < length; ++i)
        {
            duk_get_prop_index (context, index, (duk_uarridx_t) i);
            array.add (toVar (-1, depth + 1));
            duk_pop (context);
        }
        return array;
    }

    auto* object = new juce::DynamicObject();
    juce::var result (object);
    duk_enum (context, index, DUK_ENUM_SORT_ARRAY_INDICES);
    while (duk_next (context, -1, 1) != 0)
    {
        const auto keyType = duk_get_type (context, -2);
        if (keyType == DUK_TYPE_NUMBER || keyType == DUK_TYPE_BOOLEAN || keyType == DUK_TYPE_STRING)
            object->setProperty (safeText (context, -2), toVar (-1, depth + 1));
        duk_pop_2 (context);
    }
    duk_pop (context);
    return result;
}

#undef QL_METHOD_KEY
#undef QL_VALUE_KEY
#undef QL_ORIGIN_KEY
#undef QL_FINALIZER_KEY
