/*
 * Runs script texts and callbacks on one interpreter, whose globals last from run to run. An
 * abort, asked for or caused by a failing callback, blocks later callbacks until the next text run
 * clears the flag.
 */
#include "scripting/engines/JUCEJavascriptScriptEngine.h"

JUCEJavascriptScriptEngine::JUCEJavascriptScriptEngine (ScriptingHost* scriptingHost) : ScriptEngine (scriptingHost)
{
    hostObject = createHostObject();
    interpreter.registerNativeObject ("QL", hostObject.get());
}

JUCEJavascriptScriptEngine::~JUCEJavascriptScriptEngine() = default;

void JUCEJavascriptScriptEngine::execute (const juce::String& code)
{
    aborted = false;
    const auto result = interpreter.execute (code);
    if (result.failed() && errorHandler != nullptr)
        errorHandler->onCompileError (*this, result.getErrorMessage());
}

juce::var JUCEJavascriptScriptEngine::evaluate (const juce::String& code)
{
    aborted = false;
    juce::Result result = juce::Result::ok();
    auto value = interpreter.evaluate (code, &result);
    // An aborted run also ends with a failed result, which is not reported here as a compile
    // error.
    if (! aborted && result.failed() && errorHandler != nullptr)
        errorHandler->onCompileError (*this, result.getErrorMessage());
    return value;
}

void JUCEJavascriptScriptEngine::callFunction (const juce::var& function, const juce::var::NativeFunctionArgs& args)
{
    if (aborted)
        return;
    if (function.isMethod())
    {
        // A native method is no script function object, so it is called directly and leaves no
        // result to check.
        function.getNativeFunction() (args);
        return;
    }
    juce::Result result = juce::Result::ok();
    interpreter.callFunctionObject (hostObject.get(), function, args, &result);
    if (result.failed())
    {
        // Aborting first means the handler hears of the abort before the error, and finds
        // isAborted() already true.
        abort();
        if (errorHandler != nullptr)
            errorHandler->onScriptError (*this, result.getErrorMessage());
    }
}

void JUCEJavascriptScriptEngine::abort()
{
    interpreter.stop();
    aborted = true;
    if (errorHandler != nullptr)
        errorHandler->onScriptEngineAbort (*this);
}
