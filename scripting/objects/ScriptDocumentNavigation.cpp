// The ways from the project down to its notes: a project's tracks, a track's group
// references, a reference's target group and a group's notes, with the counts beside them.

#include "model/NoteGroup.h"
#include "model/NoteGroupReference.h"
#include "model/Project.h"
#include "model/Track.h"
#include "scripting/objects/ScriptCall.h"

namespace
{
using Args = juce::var::NativeFunctionArgs;
using Factory = ScriptableObjectFactory;

// A method without arguments on a live object of the type.
template <typename Object, typename Answer>
juce::var ask (Factory& f, const Args& args, const char* name, const char* typeName, Answer answer)
{
    ScriptCall call (f, args, name);
    // The answer of the count check can be ignored here: once the call has failed, self() returns
    // null without a second report, and the last line touches *object only when nothing failed.
    call.expectCount (0);
    auto* object = call.self<Object> (typeName);
    return call.hasFailed() ? call.result() : answer (*object, call);
}

// A method taking the index of an existing element.
template <typename Object, typename Count, typename Element>
juce::var element (Factory& f, const Args& args, const char* name, const char* typeName, Count count, Element elementAt)
{
    ScriptCall call (f, args, name);
    call.expectCount (1);
    auto* object = call.self<Object> (typeName);
    // This test must come before the index is checked, because count dereferences the object.
    if (call.hasFailed())
        return call.result();
    // The size is asked of the object during this very call, so an index that was valid before
    // elements were removed is refused instead of reaching elementAt.
    const int index = call.existingIndex (0, count (*object));
    // After a failure the index is -1, which must not reach elementAt.
    return call.hasFailed() ? call.result() : call.wrap (elementAt (*object, index));
}

juce::var groupGetNumNotes (Factory& f, const Args& a)
{
    return ask<NoteGroup> (f, a, "getNumNotes", "NoteGroup", [] (NoteGroup& g, ScriptCall&) { return juce::var (g.getNumNotes()); });
}

juce::var groupGetNote (Factory& f, const Args& a)
{
    return element<NoteGroup> (
        f, a, "getNote", "NoteGroup", [] (NoteGroup& g) { return g.getNumNotes(); }, [] (NoteGroup& g, int i) { return g.getNote (i); });
}

juce::var referenceGetTarget (Factory& f, const Args& a)
{
    // A reference without a target is no error: the script gets undefined, and wrap is not asked
    // to handle null.
    return ask<NoteGroupReference> (f, a, "getTarget", "NoteGroupReference",
                                    [] (NoteGroupReference& r, ScriptCall& c)
                                    { return r.getTarget() != nullptr ? c.wrap (r.getTarget()) : juce::var::undefined(); });
}

juce::var trackGetNumGroups (Factory& f, const Args& a)
{
    // The same + 1 bounds the index in trackGetGroupReference, so both must change together. When
    // getNumGroupReferences() is 2, scripts are told 3 and the native indices 0 to 2 are accepted.
    return ask<Track> (f, a, "getNumGroups", "Track", [] (Track& t, ScriptCall&) { return juce::var (t.getNumGroupReferences() + 1); });
}

juce::var trackGetGroupReference (Factory& f, const Args& a)
{
    return element<Track> (
        f, a, "getGroupReference", "Track", [] (Track& t) { return t.getNumGroupReferences() + 1; },
        [] (Track& t, int i) { return t.getGroupReference (i); });
}

juce::var projectNewUndoRecord (Factory& f, const Args& a)
{
    // The comma operator runs newUndoRecord for its effect and then answers with a void value,
    // since ask needs a juce::var from each lambda.
    return ask<Project> (f, a, "newUndoRecord", "Project", [] (Project& p, ScriptCall&) { return p.newUndoRecord(), juce::var(); });
}

juce::var projectGetNumTracks (Factory& f, const Args& a)
{
    return ask<Project> (f, a, "getNumTracks", "Project", [] (Project& p, ScriptCall&) { return juce::var (p.getNumTracks()); });
}

juce::var projectGetTrack (Factory& f, const Args& a)
{
    return element<Project> (
        f, a, "getTrack", "Project", [] (Project& p) { return p.getNumTracks(); }, [] (Project& p, int i) { return p.getTrack (i); });
}
} // namespace

// The names given to addMethod are repeated as text in the functions above, where ScriptCall puts
// them into its error messages. Renaming a method means changing both places, or errors will name
// a method the script did not call.
void ScriptableObjectFactory::setupNoteGroup (juce::DynamicObject& o)
{
    addMethod (o, "getNote", groupGetNote);
    addMethod (o, "getNumNotes", groupGetNumNotes);
}

void ScriptableObjectFactory::setupNoteGroupReference (juce::DynamicObject& o)
{
    addMethod (o, "getTarget", referenceGetTarget);
}

void ScriptableObjectFactory::setupTrack (juce::DynamicObject& o)
{
    addMethod (o, "getNumGroups", trackGetNumGroups);
    addMethod (o, "getGroupReference", trackGetGroupReference);
}

void ScriptableObjectFactory::setupProject (juce::DynamicObject& o)
{
    addMethod (o, "newUndoRecord", projectNewUndoRecord);
    addMethod (o, "getNumTracks", projectGetNumTracks);
    addMethod (o, "getTrack", projectGetTrack);
}
