// The interface through which the script manager loads and runs one script, whatever its
// language. An engine is privately a ScriptableObjectFactory: the host object and the script
// objects are built by it and reach back into the engine through its hooks. One engine serves
// one load or one run. Message thread only; no engine starts a thread.
#pragma once

#include "scripting/objects/InvocationErrors.h"

#include <string_view>

class ScriptEngine : protected ScriptableObjectFactory
{
public:
    // Receives an engine's errors and the end of its run (the script item).
    class ErrorHandler
    {
    public:
        virtual ~ErrorHandler() = default;
        // Called by every abort, so possibly more than once.
        virtual void onScriptEngineAbort (ScriptEngine&) {}
        virtual void onScriptError (ScriptEngine&, const juce::String& /*message*/) {}
        virtual void onCompileError (ScriptEngine&, const juce::String& /*message*/) {}
        virtual void onInvocationError (ScriptEngine&, const InvocationError&) {}
        // A run that waited for the answer of a blocking call went on with it and has ended.
        virtual void onWaitingRunEnded (ScriptEngine&) {}
    };

    struct ErrorLocation
    {
        int lineNumber = -1;
        juce::String functionName;
    };

    explicit ScriptEngine (ScriptingHost* host) : ScriptableObjectFactory (host) {}
    ~ScriptEngine() override = default;

    void setErrorHandler (ErrorHandler* handler) noexcept { errorHandler = handler; }

    // Runs a text and drops its value; failures reach only the error handler.
    virtual void execute (const juce::String& code) = 0;
    // The same with a script file's contents, read as the engine's language reads a file: by
    // default as text in the encoding its bytes show.
    virtual void executeFile (const juce::MemoryBlock& contents);
    // Runs a text and returns its value (void after a failure).
    virtual juce::var evaluate (const juce::String& code);
    virtual juce::var getClientInfo() = 0;
    virtual juce::var getTranslations (const juce::String& languageCode);
    virtual void runMain() = 0;
    virtual void abort() = 0;
    virtual bool isAborted() const { return false; }
    // The user stopped the latest run (at the stop question or in one of its dialogs).
    virtual bool wasStoppedByUser() const { return false; }
    virtual ErrorLocation getLastError() const { return {}; }
    // Script code is on the stack right now (the engine may not be deleted).
    virtual bool isBusy() const { return false; }
    // The latest run waits for the answer of a blocking call (a box the script opened).
    virtual bool isSuspended() const { return false; }

    // The name the engine gives the script when it asks the user about it.
    void setScriptName (const juce::String& name) { scriptName = name; }
    const juce::String& getScriptName() const noexcept { return scriptName; }
    // The engine loads its script to read its description (the scan) rather than running it:
    // what it changes is not the user's edit, and the user is told so when asked to stop it.
    void setLoadingOnly (bool loading) noexcept { loadingOnly = loading; }

    using ScriptableObjectFactory::getIndexBase;
    using ScriptableObjectFactory::supportsBlockingCalls;
    using ScriptableObjectFactory::callFunction;
    using ScriptableObjectFactory::resumeWithValue;
    using ScriptableObjectFactory::setTranslations;
    using ScriptableObjectFactory::wrapObject;
    using ScriptableObjectFactory::InvocationError;

    ScriptableObjectFactory& getFactory() noexcept { return *this; }

    // An error message as both engines give it: "line 3: message" (the message alone without a line).
    static juce::String atLine (int line, const juce::String& message);

    // The most of a text a script made (an error's message, the name of the function an error
    // blames) that the studio takes from the interpreter: what a box can show, where a script's
    // text may be as large as the run's memory allows.
    static constexpr size_t longestErrorText = size_t (16) << 10;
    // The text of those bytes as `decode` reads them, cut at the start of a character after at
    // most longestErrorText bytes, and then ending with a word that says so.
    static juce::String reportableText (std::string_view bytes, juce::String (*decode) (std::string_view));

protected:
    void finish() override { abort(); }
    // Without a handler nothing is reported; else the handler hears it and the engine aborts.
    juce::var reportInvocationError (const InvocationError& error) override;

    ErrorHandler* errorHandler = nullptr;
    juce::String scriptName;
    bool loadingOnly = false;
};
