// Turns document objects and view models into script objects: a juce::DynamicObject with a
// hidden "__ptr__" back to the native object and one native method per script-visible
// operation. Private base of every script engine, whose hooks (index base, blocking calls,
// deferred callbacks, errors) the native methods reach through it. Message thread only.
#pragma once

#include "model/PartiallyManagedObject.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

class ScriptingHost;

class ScriptableObjectFactory
{
public:
    class InvocationError;
    class ArgumentError;
    class BadReferenceError;
    class UnmanagedObjectError;
    class TypeError;
    class BoundViolationError;

    // Watched by deferred work (timers, dialog callbacks): once it is gone the work does nothing.
    struct LifetimeChecker
    {
    };

    explicit ScriptableObjectFactory (ScriptingHost* host);
    virtual ~ScriptableObjectFactory();

    // A new script object of the object, or null after an error was reported.
    virtual juce::DynamicObject* wrapObject (PartiallyManagedObject* object);
    virtual int getIndexBase() const { return 0; }
    virtual bool supportsBlockingCalls() const { return false; }
    // Whether the current call may suspend the script for a blocking dialog's answer.
    virtual bool canWaitForAnswer() const { return supportsBlockingCalls(); }
    virtual void callFunction (const juce::var& function, const juce::var::NativeFunctionArgs& args);
    virtual void resumeWithValue (const juce::var& value);
    virtual void finish();
    virtual juce::var reportInvocationError (const InvocationError& error);
    // The current run has gone on for a while, working or waiting for its dialogs: the dialogs
    // it opens offer to stop it.
    virtual bool hasRunForAWhile() const { return false; }
    // The user stopped the script from one of its dialogs: nothing more of it runs.
    virtual void stopFromDialog() {}

    // A script object of one of the document's types. Every object of one kind has the same
    // methods, bound to the same factory, so an engine may build them once per kind and share
    // them between its objects of that kind.
    class KindedObject : public juce::DynamicObject
    {
    public:
        explicit KindedObject (int objectKind) : kind (objectKind) {}
        const int kind;
    };

    // The live native object behind a script object, or null.
    static PartiallyManagedObject* getObject (const juce::DynamicObject* scriptObject);
    static PartiallyManagedObject* getObject (const juce::var& scriptObject);

    juce::DynamicObject* createHostObject();
    juce::var createObject (const juce::String& typeName, const juce::var& argument);

    // The method families; each registers its methods on a new script object.
    void setupNestedObject (juce::DynamicObject& object, bool withIndexInParent);
    void setupNote (juce::DynamicObject& object);
    void setupAutomation (juce::DynamicObject& object);
    void setupNoteGroup (juce::DynamicObject& object);
    void setupNoteGroupReference (juce::DynamicObject& object);
    void setupTrack (juce::DynamicObject& object);
    void setupTimeAxis (juce::DynamicObject& object);
    void setupProject (juce::DynamicObject& object);

    // A native method of this factory: the function sees the factory and the call.
    using Method = juce::var (*) (ScriptableObjectFactory&, const juce::var::NativeFunctionArgs&);
    void addMethod (juce::DynamicObject& object, const char* name, Method method);

    // The wrapped object in a var: an object var holding null when wrapping failed.
    juce::var wrap (PartiallyManagedObject* object);

    ScriptingHost* getHost() const noexcept { return host; }
    const juce::var& getInterruptMarker() const noexcept { return interruptMarker; }
    std::weak_ptr<LifetimeChecker> watchLifetime() const { return lifetimeChecker; }
    // How many of the script's dialogs are on screen; shared with their continuations.
    const std::shared_ptr<int>& getOpenDialogCount() const noexcept { return openDialogCount; }
    const juce::LocalisedStrings* getTranslations() const noexcept { return translations.get(); }
    void setTranslations (std::unique_ptr<juce::LocalisedStrings> newTranslations) { translations = std::move (newTranslations); }

protected:
    // Whether a kinded object carries its methods itself. An engine that builds each kind's
    // methods once, from methodsOfKind, spares the copies.
    virtual bool kindedObjectsCarryMethods() const { return true; }
    // The methods of a kind of which an object was made (with a void "__ptr__" among them).
    const juce::NamedValueSet& methodsOfKind (int kind) const { return kindTemplates[(size_t) kind]->getProperties(); }

    ScriptingHost* host;
    const juce::var interruptMarker { "__interrupt__" };
    std::unique_ptr<juce::LocalisedStrings> translations;

private:
    void setupHostDialogs (juce::DynamicObject& hostObject);
    // A new object of the kind whose methods `setup` registers, made once per kind and copied.
    juce::DynamicObject* newKindedObject (int kind, void (*setup) (ScriptableObjectFactory&, juce::DynamicObject&));

    std::vector<std::unique_ptr<juce::DynamicObject>> kindTemplates;

    std::shared_ptr<LifetimeChecker> lifetimeChecker = std::make_shared<LifetimeChecker>();
    std::shared_ptr<int> openDialogCount = std::make_shared<int> (0);
};
