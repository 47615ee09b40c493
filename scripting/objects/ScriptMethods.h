// Shapes shared by the native methods of the script types: a getter without arguments, a
// method taking one checked index, and the script's names of parameter curves.
#pragma once

#include "model/ParameterType.h"
#include "scripting/objects/ScriptCall.h"

namespace ScriptMethods
{
using Args = juce::var::NativeFunctionArgs;

// A method without arguments on a live object of the type; `answer` gives the result.
template <typename Object, typename Answer>
juce::var ask (ScriptableObjectFactory& f, const Args& args, const char* name, const char* typeName, Answer answer)
{
    ScriptCall call (f, args, name);
    call.expectCount (0);
    auto* object = call.self<Object> (typeName);
    return call.hasFailed() ? call.result() : juce::var (answer (*object, call));
}

// A method whose only argument is the index of an existing element (of `count`).
template <typename Object, typename Count, typename Act>
juce::var atIndex (ScriptableObjectFactory& f, const Args& args, const char* name, const char* typeName, Count count, Act act)
{
    ScriptCall call (f, args, name);
    call.expectCount (1);
    auto* object = call.self<Object> (typeName);
    if (call.hasFailed())
        return call.result();
    const int index = call.existingIndex (0, count (*object));
    return call.hasFailed() ? call.result() : juce::var (act (*object, index, call));
}

// A key of the parameter table names its kind, "vocalMode_" and a name that vocal mode; any
// other text names the pitch deviation.
ParameterType parameterTypeFromName (const juce::String& name);
} // namespace ScriptMethods
