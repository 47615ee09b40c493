// Runs ECMAScript scripts (".js") on Duktape. Every run (a text or a callback) happens on a
// cooperative thread of the message thread, so that a blocking host call can switch back to
// the caller and its answer switch in again. Indices seen by scripts start at 0.
// Message thread only.
#pragma once

#include "scripting/engines/RunPollTimer.h"
#include "scripting/engines/ScriptCothread.h"
#include "scripting/engines/SuspendableScriptEngine.h"

#include <optional>
#include <vector>

struct duk_hthread;

class DuktapeScriptEngine : public SuspendableScriptEngine
{
public:
    explicit DuktapeScriptEngine (ScriptingHost* host);
    ~DuktapeScriptEngine() override;

    void execute (const juce::String& code) override;
    juce::var evaluate (const juce::String& code) override;
    juce::var getClientInfo() override;
    juce::var getTranslations (const juce::String& languageCode) override;
    void runMain() override;

    // Polled by the interpreter between instructions.
    bool runMustStop() { return shouldStopRun(); }
    // Polled from inside built-ins: the regular expression executor, calls and allocations.
    // Inside a collection the question may come, but the answer breaks nothing there: the
    // collector checks and allocates once per object it compacts and catches each failure, so a
    // stop would cost an error per object. The built-in breaks at its next check after it. Once
    // the run is being stopped every check of a built-in answers "stop", inside the script's
    // finalizers too, save those of the collector and of the host's finalizers, which then leave
    // the script's own out.
    bool builtinMustStop (size_t bytes, bool collecting);
    // Allocations refused to a run being stopped that Duktape met with full collections of the
    // heap, each walking all it holds, since the engine's life.
    int getCollectionsForcedByStops() const noexcept { return collectionsForcedByStops; }
    // The built-ins' checks answered "stop" since the engine's life: each refuses an allocation
    // or throws an error through the built-in.
    int getStopsOfBuiltins() const noexcept { return stopsOfBuiltins; }

    class DuktapeReference;

protected:
    juce::var reportInvocationError (const InvocationError& error) override;
    void startFunctionRun (const juce::var& function, const juce::var::NativeFunctionArgs& args) override;
    void continueRun (const juce::var& answer) override;
    void cancelSuspendedRun() override;
    bool definesGlobal (const char* name) override;
    // A run being stopped refuses every allocation of a stopped built-in until the interpreter
    // polls, and Duktape answers each refusal with up to ten collections of the whole heap: the
    // collector is held from the stop to the run's end, as the unwinding frees little anyway.
    void runIsStopping() override { holdCollector(); }
    void checkSoon() override;
    void checkAfter (int delayMs) override;
    bool timerHasFired() const override;
    void checkAsUsual() override;

private:
    friend struct DuktapeTrampolines;
    friend struct DuktapeHeapMemory;

    // Script code may run while it lives: the memory limit is in force and the heap runs the
    // finalizers of what it lets go, which it holds while host code works on it between runs.
    struct ScopedScriptCode
    {
        explicit ScopedScriptCode (DuktapeScriptEngine& e);
        ~ScopedScriptCode();
        DuktapeScriptEngine& engine;
        const ScriptMemory::ScopedScriptCode limited;
    };

    // Calls the function below the arguments on a new script thread. True when the call
    // finished; its value is then in runValue (false after a failure or a suspension).
    bool runOnScriptThread (int argumentCount);
    // The end of a run on the script thread: its value or error is read, and let go, inside it.
    void endOnScriptThread();
    bool afterScriptThread();
    // Runs the script thread until it suspends or ends, as script code; a timed entry counts for
    // the busy question.
    void enterScriptThread (bool timed = true);
    // Lets go of a value a juce::var held, inside the next run (its finalizers are the script's).
    void releaseStashed (const juce::String& key);
    // Inside a run: the values let go since, and the finalizers waiting.
    void releaseDeferredValues();
    // Compiles and runs a text; true when it finished, its value in runValue.
    bool runCode (const juce::String& code);
    juce::var takeValue (bool finished);
    // Whether a finalizer of the script may run now: inside a run that is not being stopped.
    bool scriptFinalizersMayRun() const noexcept { return memory.isEnforcing() && ! isStopping(); }

    void pushVar (const juce::var& value, int depth = 0);
    juce::var toVar (int index, int depth = 0);
    void pushDynamicObject (juce::DynamicObject& object, const juce::var& value, int depth);
    // Pushes the shared prototype of script objects of the kind, when one was made.
    bool pushKindPrototype (int kind);
    bool kindedObjectsCarryMethods() const override { return false; }
    static std::string kindPrototypeKey (int kind);
    void pushMethod (const juce::var& method);
    void pushWrappedVar (const juce::var& value, const char* key);
    juce::var referenceTo (int index);
    void recordCallerLocation();
    void holdCollector();

    duk_hthread* context = nullptr;
    std::unique_ptr<ScriptCothread> scriptThread;
    int pendingArgumentCount = 0;
    int callResult = 0;
    juce::var runValue; // the value of the run that finished last, read inside the run
    juce::String runError; // the text of the error the run that failed last ended with
    int runErrorLine = 0; // the script line that error names, 0 for none
    juce::var hostObject;
    std::vector<const void*> conversionPath; // arrays and objects being converted
    juce::StringArray deferredReleases;
    std::vector<bool> kindPrototypes; // which kinds have their prototype in the stash
    std::optional<RunPollTimer> pollTimer;
    int scriptCodeDepth = 0;
    int collectionsForcedByStops = 0, stopsOfBuiltins = 0;
    bool collectorHeld = false;
    bool runningScriptFinalizer = false; // the host's finalizer is calling the script's
};
