// The errors of script-visible methods: values built where a check fails and handed to the
// factory's reportInvocationError, never thrown. Messages are filled from fixed templates.
#pragma once

#include "scripting/objects/ScriptableObjectFactory.h"

class ScriptableObjectFactory::InvocationError
{
public:
    InvocationError (juce::String function, juce::String text) : functionName (std::move (function)), message (std::move (text)) {}
    virtual ~InvocationError() = default;

    juce::String functionName;
    juce::String message;

protected:
    // Each "_" of the template takes the next value in order; inserted texts are not searched again.
    static juce::String fill (const juce::String& pattern, const juce::StringArray& values);
};

class ScriptableObjectFactory::ArgumentError : public InvocationError
{
public:
    ArgumentError (const juce::String& function, int expectedCount, int gotCount);
    int expected, got;
};

class ScriptableObjectFactory::BadReferenceError : public InvocationError
{
public:
    BadReferenceError (const juce::String& function, const juce::String& type, int argument);
    juce::String typeName;
    int argumentIndex;
};

class ScriptableObjectFactory::UnmanagedObjectError : public InvocationError
{
public:
    UnmanagedObjectError (const juce::String& function, const juce::String& type, int argument);
    juce::String typeName;
    int argumentIndex;
};

class ScriptableObjectFactory::TypeError : public InvocationError
{
public:
    TypeError (const juce::String& function, const juce::String& type);
    juce::String expectedType;
};

class ScriptableObjectFactory::BoundViolationError : public InvocationError
{
public:
    BoundViolationError (const juce::String& function, int badIndex, int elementCount);
    int index, size;
};
