/*
 * Builds the errors of script-visible methods. Each constructor fills a fixed template for the
 * base class's message and also keeps the raw values in its own fields, so a receiver can read
 * them without parsing the text.
 */
#include "scripting/objects/InvocationErrors.h"

using Factory = ScriptableObjectFactory;

juce::String Factory::InvocationError::fill (const juce::String& pattern, const juce::StringArray& values)
{
    // One pass over the template: with the values 2 and 1, "_ argument(s) expected, got _."
    // becomes "2 argument(s) expected, got 1." Once the values run out, a further "_" stays as it
    // is; surplus values are ignored.
    juce::String result;
    int next = 0;
    for (auto c : pattern)
    {
        if (c == '_' && next < values.size())
            result << values[next++];
        else
            result << juce::String::charToString (c);
    }
    return result;
}

Factory::ArgumentError::ArgumentError (const juce::String& function, int expectedCount, int gotCount)
    : InvocationError (function, fill ("_ argument(s) expected, got _.", { juce::String (expectedCount), juce::String (gotCount) })),
      expected (expectedCount), got (gotCount)
{
}

Factory::BadReferenceError::BadReferenceError (const juce::String& function, const juce::String& type, int argument)
    : InvocationError (function, fill ("failed to access a deleted '_' object (argument _).", { type, juce::String (argument) })),
      typeName (type), argumentIndex (argument)
{
}

Factory::UnmanagedObjectError::UnmanagedObjectError (const juce::String& function, const juce::String& type, int argument)
    : InvocationError (function, fill ("failed to add an unmanaged '_' object (argument _).", { type, juce::String (argument) })),
      typeName (type), argumentIndex (argument)
{
}

Factory::TypeError::TypeError (const juce::String& function, const juce::String& type)
    : InvocationError (function, fill ("type error ('_' expected).", { type })), expectedType (type)
{
}

// Index 5 in a list of 3 reads "out-of-bound access (index = 5, size = 3)."
Factory::BoundViolationError::BoundViolationError (const juce::String& function, int badIndex, int elementCount)
    : InvocationError (function, fill ("out-of-bound access (index = _, size = _).", { juce::String (badIndex), juce::String (elementCount) })),
      index (badIndex), size (elementCount)
{
}
