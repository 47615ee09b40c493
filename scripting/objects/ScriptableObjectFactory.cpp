/*
 * Gives native objects their script form and finds the way back from it. wrapObject chooses a kind
 * by the object's dynamic type, newKindedObject builds that kind's methods on first use and copies
 * them afterwards, and a wrapper stored under a hidden property links the result to its native
 * object. A script's call enters through the lambda made by addMethod and reaches a plain
 * function, which resolves that link through ScriptCall. Objects outside the document kinds are
 * first offered to the host, if there is one.
 */
#include "scripting/objects/ScriptableObjectFactory.h"

#include "model/Automation.h"
#include "model/Note.h"
#include "model/NoteGroup.h"
#include "model/NoteGroupReference.h"
#include "model/Project.h"
#include "model/TimeAxis.h"
#include "model/Track.h"
#include "scripting/objects/InvocationErrors.h"
#include "scripting/objects/PartiallyManagedObjectWrapper.h"
#include "scripting/objects/ScriptCall.h"
#include "scripting/objects/ScriptingHost.h"

namespace
{
const juce::Identifier pointerProperty ("__ptr__");

// Matches derived types as well, which is why wrapObject tests for the general NestedObject last.
template <typename Type>
bool is (PartiallyManagedObject& object)
{
    return dynamic_cast<Type*> (&object) != nullptr;
}

// Declared here because setupNestedObject registers them before their definitions further down.
juce::var nestedGetParent (ScriptableObjectFactory&, const juce::var::NativeFunctionArgs&);
juce::var nestedIsMemoryManaged (ScriptableObjectFactory&, const juce::var::NativeFunctionArgs&);
juce::var nestedGetIndexInParent (ScriptableObjectFactory&, const juce::var::NativeFunctionArgs&);
} // namespace

ScriptableObjectFactory::ScriptableObjectFactory (ScriptingHost* scriptingHost) : host (scriptingHost) {}

ScriptableObjectFactory::~ScriptableObjectFactory() = default;

// Without an engine overriding them, these hooks do nothing, and an error is answered with an
// empty var.
void ScriptableObjectFactory::callFunction (const juce::var&, const juce::var::NativeFunctionArgs&) {}
void ScriptableObjectFactory::resumeWithValue (const juce::var&) {}
void ScriptableObjectFactory::finish() {}
juce::var ScriptableObjectFactory::reportInvocationError (const InvocationError&) { return {}; }

void ScriptableObjectFactory::addMethod (juce::DynamicObject& object, const char* name, Method method)
{
    // The lambda keeps a bare pointer to this factory, so script objects must not be called once
    // the factory is gone.
    object.setMethod (name, [this, method] (const juce::var::NativeFunctionArgs& args) { return method (*this, args); });
}

// Makes a new script object on each successful call: wrapping one native object twice gives two
// script objects that lead to the same target. The result is a raw pointer without an owner until
// the caller puts it into a var or another reference-counted holder.
juce::DynamicObject* ScriptableObjectFactory::wrapObject (PartiallyManagedObject* native)
{
    if (native == nullptr)
    {
        reportInvocationError (BadReferenceError ("__wrap__", "unknown", -1));
        return nullptr;
    }

    using Setup = void (*) (ScriptableObjectFactory&, juce::DynamicObject&);
    const auto kinded = [&] (int kind, Setup setup) {
        auto* object = newKindedObject (kind, setup);
        // When the methods were copied, this replaces the template's empty placeholder, so the
        // pointer keeps its first place among the properties.
        object->setProperty (pointerProperty, new PartiallyManagedObjectWrapper (*native));
        return object;
    };
    // The kind number is the index of the template, and `setup` is ignored once that template
    // exists. Two types sharing a number would therefore get the methods of whichever was wrapped
    // first. The lambdas must capture nothing, or they could not convert to the Setup function
    // pointer.
    if (is<Note> (*native))
        return kinded (0, [] (auto& f, auto& o) { f.setupNestedObject (o, true), f.setupNote (o); });
    if (is<Automation> (*native))
        return kinded (1, [] (auto& f, auto& o) { f.setupNestedObject (o, true), f.setupAutomation (o); });
    if (is<NoteGroup> (*native))
        return kinded (2, [] (auto& f, auto& o) { f.setupNestedObject (o, true), f.setupNoteGroup (o); });
    if (is<NoteGroupReference> (*native))
        return kinded (3, [] (auto& f, auto& o) { f.setupNestedObject (o, false), f.setupNoteGroupReference (o); });
    if (is<Track> (*native))
        return kinded (4, [] (auto& f, auto& o) { f.setupNestedObject (o, true), f.setupTrack (o); });
    if (is<TimeAxis> (*native))
        return kinded (5, [] (auto& f, auto& o) { f.setupNestedObject (o, false), f.setupTimeAxis (o); });
    if (is<Project> (*native))
        return kinded (6, [] (auto& f, auto& o) { f.setupNestedObject (o, false), f.setupProject (o); });

    // Has to stand before the general NestedObject branch, which would otherwise take these
    // objects and leave them without the host's methods.
    if (host != nullptr && is<NestedObject> (*native))
    {
        // Held by a unique_ptr so that it is deleted if the host does not recognise the object and
        // the search goes on below.
        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty (pointerProperty, new PartiallyManagedObjectWrapper (*native));
        if (host->setupApplicationObject (*this, *native, *object))
            return object.release(); // a selection, a view or the transport: the host registered its methods
    }
    if (is<NestedObject> (*native))
        return kinded (7, [] (auto& f, auto& o) { f.setupNestedObject (o, true); });
    reportInvocationError (InvocationError ("__wrap__", "encountered an object of unsupported type."));
    return nullptr;
}

juce::DynamicObject* ScriptableObjectFactory::newKindedObject (int kind, void (*setup) (ScriptableObjectFactory&, juce::DynamicObject&))
{
    // Kinds may turn up in any order: if a Track, kind 4, comes first, the list grows to five
    // entries and 0 to 3 stay null until needed.
    if ((size_t) kind >= kindTemplates.size())
        kindTemplates.resize ((size_t) kind + 1);
    // Taken after the resize, which may move the entries and would leave an earlier reference
    // dangling.
    auto& kindTemplate = kindTemplates[(size_t) kind];
    if (kindTemplate == nullptr)
    {
        // The pointer comes first, as on every script object.
        kindTemplate = std::make_unique<juce::DynamicObject>();
        kindTemplate->setProperty (pointerProperty, juce::var());
        setup (*this, *kindTemplate);
    }
    auto* object = new KindedObject (kind);
    // The template is built above even when nothing is copied, since methodsOfKind reads from it.
    if (kindedObjectsCarryMethods())
        object->getProperties() = kindTemplate->getProperties();
    return object;
}

juce::var ScriptableObjectFactory::wrap (PartiallyManagedObject* native)
{
    // The var takes the first reference to the object, which is deleted when the last one is
    // released.
    return juce::var (wrapObject (native));
}

PartiallyManagedObject* ScriptableObjectFactory::getObject (const juce::DynamicObject* scriptObject)
{
    if (scriptObject == nullptr)
        return nullptr;
    // A missing property or a value of another type ends in a null wrapper, so objects the script
    // made itself are answered with null instead of being misread.
    auto* wrapper = dynamic_cast<PartiallyManagedObjectWrapper*> (scriptObject->getProperty (pointerProperty).getObject());
    return wrapper != nullptr ? wrapper->get() : nullptr;
}

PartiallyManagedObject* ScriptableObjectFactory::getObject (const juce::var& scriptObject)
{
    return getObject (dynamic_cast<const juce::DynamicObject*> (scriptObject.getObject()));
}

void ScriptableObjectFactory::setupNestedObject (juce::DynamicObject& object, bool withIndexInParent)
{
    addMethod (object, "getParent", nestedGetParent);
    addMethod (object, "isMemoryManaged", nestedIsMemoryManaged);
    // Left out for group references, time axes and projects, which wrapObject sets up with false.
    if (withIndexInParent)
        addMethod (object, "getIndexInParent", nestedGetIndexInParent);
}

namespace
{
juce::var nestedGetParent (ScriptableObjectFactory& factory, const juce::var::NativeFunctionArgs& args)
{
    ScriptCall call (factory, args, "getParent");
    call.expectCount (0);
    auto* object = call.self<NestedObject> ("NestedObject");
    if (call.hasFailed())
        return call.result();
    auto* parent = object->getParent();
    // The parent is wrapped by its own type, so a track's parent arrives with the Project methods;
    // a detached object gives undefined.
    return parent != nullptr ? call.wrap (parent) : juce::var::undefined();
}

juce::var nestedIsMemoryManaged (ScriptableObjectFactory& factory, const juce::var::NativeFunctionArgs& args)
{
    ScriptCall call (factory, args, "isMemoryManaged");
    call.expectCount (0);
    auto* object = call.self<NestedObject> ("NestedObject");
    return call.hasFailed() ? call.result() : juce::var (object->isMemoryManaged());
}

juce::var nestedGetIndexInParent (ScriptableObjectFactory& factory, const juce::var::NativeFunctionArgs& args)
{
    ScriptCall call (factory, args, "getIndexInParent");
    call.expectCount (0);
    auto* object = call.self<NestedObject> ("NestedObject");
    if (call.hasFailed())
        return call.result();
    auto* parent = object->getParent();
    // The base is added to the -1 of a detached object too, so the answer is one below the first
    // valid index: -1 with base 0, and 0 with base 1.
    return (parent != nullptr ? parent->getChildIndex (object) : -1) + factory.getIndexBase();
}
} // namespace
