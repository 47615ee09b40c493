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

template <typename Type>
bool is (PartiallyManagedObject& object)
{
    return dynamic_cast<Type*> (&object) != nullptr;
}

juce::var nestedGetParent (ScriptableObjectFactory&, const juce::var::NativeFunctionArgs&);
juce::var nestedIsMemoryManaged (ScriptableObjectFactory&, const juce::var::NativeFunctionArgs&);
juce::var nestedGetIndexInParent (ScriptableObjectFactory&, const juce::var::NativeFunctionArgs&);
} // namespace

ScriptableObjectFactory::ScriptableObjectFactory (ScriptingHost* scriptingHost) : host (scriptingHost) {}

ScriptableObjectFactory::~ScriptableObjectFactory() = default;

void ScriptableObjectFactory::callFunction (const juce::var&, const juce::var::NativeFunctionArgs&) {}
void ScriptableObjectFactory::resumeWithValue (const juce::var&) {}
void ScriptableObjectFactory::finish() {}
juce::var ScriptableObjectFactory::reportInvocationError (const InvocationError&) { return {}; }

void ScriptableObjectFactory::addMethod (juce::DynamicObject& object, const char* name, Method method)
{
    object.setMethod (name, [this, method] (const juce::var::NativeFunctionArgs& args) { return method (*this, args); });
}

juce::DynamicObject* ScriptableObjectFactory::wrapObject (PartiallyManagedObject* native)
{
    if (native == nullptr)
    {
        reportInvocationError (BadReferenceError ("__wrap__", "unknown", -1));
        return nullptr;
    }

    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty (pointerProperty, new PartiallyManagedObjectWrapper (*native));

    auto& o = *object;
    if (is<Note> (*native))
        setupNestedObject (o, true), setupNote (o);
    else if (is<Automation> (*native))
        setupNestedObject (o, true), setupAutomation (o);
    else if (is<NoteGroup> (*native))
        setupNestedObject (o, true), setupNoteGroup (o);
    else if (is<NoteGroupReference> (*native))
        setupNestedObject (o, false), setupNoteGroupReference (o);
    else if (is<Track> (*native))
        setupNestedObject (o, true), setupTrack (o);
    else if (is<TimeAxis> (*native))
        setupNestedObject (o, false), setupTimeAxis (o);
    else if (is<Project> (*native))
        setupNestedObject (o, false), setupProject (o);
    else if (host != nullptr && is<NestedObject> (*native) && host->setupApplicationObject (*this, *native, o))
        ; // a selection, a view or the transport: the host registered its methods
    else if (is<NestedObject> (*native))
        setupNestedObject (o, true);
    else
    {
        object.reset(); // releases the wrapper before the report
        reportInvocationError (InvocationError ("__wrap__", "encountered an object of unsupported type."));
        return nullptr;
    }
    return object.release();
}

juce::var ScriptableObjectFactory::wrap (PartiallyManagedObject* native)
{
    return juce::var (wrapObject (native));
}

PartiallyManagedObject* ScriptableObjectFactory::getObject (const juce::DynamicObject* scriptObject)
{
    if (scriptObject == nullptr)
        return nullptr;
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
    return (parent != nullptr ? parent->getChildIndex (object) : -1) + factory.getIndexBase();
}
} // namespace
