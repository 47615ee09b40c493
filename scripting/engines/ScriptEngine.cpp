#include "scripting/engines/ScriptEngine.h"

#include "formats/ProjectFormat.h"

void ScriptEngine::executeFile (const juce::MemoryBlock& contents) { execute (ProjectFormat::readText (contents)); }

juce::var ScriptEngine::evaluate (const juce::String& code)
{
    execute (code);
    return {};
}

juce::var ScriptEngine::getTranslations (const juce::String&) { return {}; }

juce::var ScriptEngine::reportInvocationError (const InvocationError& error)
{
    if (errorHandler == nullptr)
        return {};
    errorHandler->onInvocationError (*this, error);
    abort();
    return {};
}

juce::String ScriptEngine::atLine (int line, const juce::String& message)
{
    return line > 0 ? "line " + juce::String (line) + ": " + message : message;
}
