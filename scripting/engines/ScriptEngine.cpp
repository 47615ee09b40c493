/*
 * Builds an engine's default behaviour on the execute and abort that each concrete engine
 * implements, and shapes its error texts.
 */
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
    // Without a handler the engine is not aborted either.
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

juce::String ScriptEngine::reportableText (std::string_view bytes, juce::String (*decode) (std::string_view))
{
    if (bytes.size() <= longestErrorText)
        return decode (bytes);
    // bytes[kept] is the first byte dropped. If a three-byte UTF-8 character starts at 16383, byte
    // 16384 is a continuation byte, so kept steps back to 16383 and the whole character is left
    // out.
    auto kept = longestErrorText;
    while (kept > 0 && (static_cast<unsigned char> (bytes[kept]) & 0xc0) == 0x80)
        --kept; // a byte inside a character
    return decode (bytes.substr (0, kept)) + " [... cut short: the text has " + juce::String ((juce::int64) bytes.size()) + " bytes]";
}
