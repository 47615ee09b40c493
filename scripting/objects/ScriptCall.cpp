/*
 * Checks and converts the arguments of one native method call from a script, keeping a single
 * failed flag for the call. Conversions read through operator[], which yields undefined past the
 * last argument, and return null, -1 or 0 on a bad value. Both fail overloads end in the factory's
 * reportInvocationError, whose answer is kept for result(). Once the flag is set the converters
 * return at once, so a caller may chain several and test hasFailed() before using any value.
 */
#include "scripting/objects/ScriptCall.h"

#include <cmath>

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
    // A number or string has no DynamicObject behind it, and dynamic_cast of null stays null, so
    // it ends as a TypeError. An object without a native counterpart gets the BadReferenceError
    // below.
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
    const auto given = int32 (i);
    if (failed)
        return -1;
    // Widened to 64 bits first, so the lowest int32 minus a base of 1 cannot wrap. With base 1 and
    // size 3, a given 3 becomes 2, while 0 becomes -1 and is refused.
    const auto index = (int64_t) given - factory.getIndexBase();
    if (index < 0 || index >= size)
        return fail (ScriptableObjectFactory::BoundViolationError (name, given, size)), -1;
    return (int) index;
}

int64_t ScriptCall::integer (int i, int64_t lowest, int64_t highest)
{
    if (failed)
        return 0;
    if (const auto value = ScriptNumbers::toInteger ((*this)[i], lowest, highest))
        return *value;
    fail ("argument " + juce::String (i) + " must lie between " + juce::String (lowest) + " and " + juce::String (highest) + ".");
    return 0;
}

double ScriptCall::number (int i)
{
    if (failed)
        return 0;
    if (const auto value = ScriptNumbers::toFinite ((*this)[i]))
        return *value;
    fail ("argument " + juce::String (i) + " must be a finite number.");
    return 0;
}

double ScriptCall::seconds (int i)
{
    const auto value = number (i);
    // number() may have reported already; testing failed first keeps it to one report.
    if (! failed && std::abs (value) > ScriptNumbers::secondsLimit)
        fail ("argument " + juce::String (i) + " must lie between " + juce::String ((juce::int64) -ScriptNumbers::secondsLimit) + " and "
              + juce::String ((juce::int64) ScriptNumbers::secondsLimit) + " seconds.");
    return failed ? 0 : value;
}

float ScriptCall::floatNumber (int i)
{
    if (failed)
        return 0;
    if (const auto value = ScriptNumbers::toFloat ((*this)[i]))
        return *value;
    fail ("argument " + juce::String (i) + " must be a finite number within single precision.");
    return 0;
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
    // Static because operator[] hands out a reference to it.
    static const juce::var value = juce::var::undefined();
    return value;
}
