#include "scripting/objects/ScriptCall.h"

bool ScriptCall::expectCount (int expected)
{
    if (args.numArguments != expected)
        fail (ScriptableObjectFactory::ArgumentError (name, expected, args.numArguments));
    return ! failed;
}

bool ScriptCall::expectCount (int lowest, int highest)
{
    if (args.numArguments < lowest)
        fail (ScriptableObjectFactory::ArgumentError (name, lowest, args.numArguments));
    else if (args.numArguments > highest)
        fail (ScriptableObjectFactory::ArgumentError (name, highest, args.numArguments));
    return ! failed;
}

PartiallyManagedObject* ScriptCall::objectArgumentOf (int i, const char* typeName)
{
    if (failed)
        return nullptr;
    const auto& value = (*this)[i];
    if (dynamic_cast<juce::DynamicObject*> (value.getObject()) == nullptr)
        return fail (ScriptableObjectFactory::TypeError (name, typeName)), nullptr;
    auto* object = ScriptableObjectFactory::getObject (value);
    if (object == nullptr)
        fail (ScriptableObjectFactory::BadReferenceError (name, typeName, i));
    return object;
}

int ScriptCall::existingIndex (int i, int size)
{
    if (failed)
        return -1;
    const int given = (*this)[i];
    const int index = given - factory.getIndexBase();
    if (index < 0 || index >= size)
        return fail (ScriptableObjectFactory::BoundViolationError (name, given, size)), -1;
    return index;
}

juce::var ScriptCall::fail (const ScriptableObjectFactory::InvocationError& error)
{
    jassert (! failed); // a method reports once
    failed = true;
    failure = factory.reportInvocationError (error);
    return failure;
}

juce::var ScriptCall::fail (const juce::String& message)
{
    return fail (ScriptableObjectFactory::InvocationError (name, message));
}

const juce::var& ScriptCall::undefinedValue()
{
    static const juce::var value = juce::var::undefined();
    return value;
}
