// One call of a native method, checked in the order every script-visible method follows:
// argument count, the method's own object, object arguments, indices, the method's own
// conditions. The first failure is reported once; the method then returns result().
#pragma once

#include "scripting/objects/InvocationErrors.h"
#include "scripting/objects/ScriptNumbers.h"

#include <limits>

#include <juce_core/juce_core.h>

class ScriptCall
{
public:
    ScriptCall (ScriptableObjectFactory& f, const juce::var::NativeFunctionArgs& a, const char* functionName)
        : factory (f), args (a), name (functionName) {}

    bool expectCount (int count);
    bool expectCount (int lowest, int highest);

    // The native object the method was called on, or null after a BadReferenceError (-1).
    template <typename Object>
    Object* self (const char* typeName)
    {
        if (failed)
            return nullptr;
        auto* object = dynamic_cast<Object*> (ScriptableObjectFactory::getObject (args.thisObject));
        if (object == nullptr)
            fail (ScriptableObjectFactory::BadReferenceError (name, typeName, -1));
        return object;
    }

    // The object argument at position i, or null after the matching error. The add methods
    // also refuse an object that already belongs to the document.
    template <typename Object>
    Object* objectArgument (int i, const char* typeName, bool mustBeScriptOwned = false)
    {
        auto* native = objectArgumentOf (i, typeName);
        auto* object = dynamic_cast<Object*> (native);
        if (failed)
            return nullptr;
        if (object == nullptr)
            return fail (ScriptableObjectFactory::TypeError (name, typeName)), nullptr;
        if (mustBeScriptOwned && ! object->isMemoryManaged())
            return fail (ScriptableObjectFactory::UnmanagedObjectError (name, typeName, i)), nullptr;
        return object;
    }

    const juce::var& operator[] (int i) const { return i < args.numArguments ? args.arguments[i] : undefinedValue(); }
    int count() const noexcept { return args.numArguments; }

    // The native index of argument i, checked against size; -1 after a BoundViolationError.
    int existingIndex (int i, int size);

    // Argument i as a number the method can hold (ScriptNumbers); 0 after a failure.
    int64_t integer (int i, int64_t lowest, int64_t highest);
    int32_t int32 (int i) { return (int32_t) integer (i, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()); }
    int64_t blick (int i) { return integer (i, -ScriptNumbers::blickLimit, ScriptNumbers::blickLimit); }
    double number (int i);
    // A time in seconds: finite and within ScriptNumbers::secondsLimit.
    double seconds (int i);
    float floatNumber (int i);
    int indexBase() const { return factory.getIndexBase(); }

    juce::var fail (const ScriptableObjectFactory::InvocationError& error);
    juce::var fail (const juce::String& message);
    bool hasFailed() const noexcept { return failed; }
    juce::var result() const { return failure; }

    juce::var wrap (PartiallyManagedObject* object) { return factory.wrap (object); }
    ScriptableObjectFactory& getFactory() noexcept { return factory; }
    const juce::var::NativeFunctionArgs& getArgs() const noexcept { return args; }
    const char* getName() const noexcept { return name; }

private:
    PartiallyManagedObject* objectArgumentOf (int i, const char* typeName);
    static const juce::var& undefinedValue();

    ScriptableObjectFactory& factory;
    const juce::var::NativeFunctionArgs& args;
    const char* name;
    bool failed = false;
    juce::var failure;
};
