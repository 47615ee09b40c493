// The script type "Track": name, colour, bounce flag and display row, and the group references
// by group index (0 is the main group's reference).

#include "model/NoteGroup.h"
#include "model/NoteGroupReference.h"
#include "model/Project.h"
#include "model/Track.h"
#include "scripting/objects/ScriptMethods.h"

namespace
{
using namespace ScriptMethods;
using Factory = ScriptableObjectFactory;

// Binds `ask` to Track for the getters, which take no argument; the setters go through trackSetter
// instead.
template <typename Answer>
juce::var askTrack (Factory& f, const Args& a, const char* name, Answer answer)
{
    return ask<Track> (f, a, name, "Track", answer);
}

// Adds the main group's reference, which getNumGroupReferences leaves out: a track with two added
// references has three groups, at indexes 0 to 2. Both getNumGroups and the bound of
// getGroupReference rest on this.
int groupCount (const Track& t) { return t.getNumGroupReferences() + 1; }

// Lowercase hexadecimal without leading zeros; colour 0 is "0".
juce::String colourText (int32_t colour) { return juce::String::toHexString ((int) colour); }

// Every hexadecimal digit counts, anything else is skipped; the last eight digits stay.
int32_t parseColourText (const juce::String& text)
{
    // Unsigned, so that digits shifted out at the top are simply dropped: "1aabbccdd" ends as
    // aabbccdd. In "#ff8000" the # is skipped, but letters inside words count too, so "red" gives
    // ed. A text without such digits gives 0.
    uint32_t value = 0;
    for (auto c : text)
        if (const int digit = juce::CharacterFunctions::getHexDigitValue (c); digit >= 0)
            value = (value << 4) | (uint32_t) digit;
    // Colours with the top bit set become negative here, ffffffff being -1; colourText turns them
    // back into the same eight digits.
    return (int32_t) value;
}

// Hands the raw argument to `change`, which has no way to report a failure. It therefore suits
// conversions that accept whatever they are given; a setter that can refuse a value needs its own
// ScriptCall.
template <typename Change>
juce::var trackSetter (Factory& f, const Args& args, const char* name, Change change)
{
    ScriptCall call (f, args, name);
    call.expectCount (1);
    auto* track = call.self<Track> ("Track");
    if (call.hasFailed())
        return call.result();
    change (*track, call[0]);
    return {};
}

juce::var trackClone (Factory& f, const Args& a) { return askTrack (f, a, "clone", [] (Track& t, ScriptCall& c) { return c.wrap (new Track (t)); }); }
juce::var trackGetName (Factory& f, const Args& a) { return askTrack (f, a, "getName", [] (Track& t, ScriptCall&) { return t.name; }); }
juce::var trackGetDisplayColor (Factory& f, const Args& a)
{
    return askTrack (f, a, "getDisplayColor", [] (Track& t, ScriptCall&) { return colourText (t.dispColor); });
}
juce::var trackGetDisplayOrder (Factory& f, const Args& a)
{
    // The stored order counts from 0, so with an index base of 1 the first row is reported as 1.
    return askTrack (f, a, "getDisplayOrder", [] (Track& t, ScriptCall& c) { return t.dispOrder + c.indexBase(); });
}
// What scripts call bounced is the track's renderEnabled flag, which setBounced writes.
juce::var trackIsBounced (Factory& f, const Args& a) { return askTrack (f, a, "isBounced", [] (Track& t, ScriptCall&) { return t.renderEnabled; }); }
juce::var trackGetNumGroups (Factory& f, const Args& a) { return askTrack (f, a, "getNumGroups", [] (Track& t, ScriptCall&) { return groupCount (t); }); }
juce::var trackGetDuration (Factory& f, const Args& a)
{
    return askTrack (f, a, "getDuration", [] (Track& t, ScriptCall&) { return (juce::int64) t.getDuration(); });
}

juce::var trackSetName (Factory& f, const Args& a)
{
    return trackSetter (f, a, "setName", [] (Track& t, const juce::var& v) { t.setName (v.toString(), true); });
}
juce::var trackSetDisplayColor (Factory& f, const Args& a)
{
    // A colour need not read back as the text that was set: "00ff00" comes back from
    // getDisplayColor as "ff00".
    return trackSetter (f, a, "setDisplayColor", [] (Track& t, const juce::var& v) { t.setDisplayColor (parseColourText (v.toString()), true); });
}
juce::var trackSetBounced (Factory& f, const Args& a)
{
    return trackSetter (f, a, "setBounced", [] (Track& t, const juce::var& v) { t.setRenderEnabled ((bool) v); });
}

juce::var trackGetGroupReference (Factory& f, const Args& a)
{
    // Index 0, after the base is taken off, is the main group's reference; it can be read here
    // although removeGroupReference refuses it.
    return atIndex<Track> (f, a, "getGroupReference", "Track", groupCount, [] (Track& t, int i, ScriptCall& c) { return c.wrap (t.getGroupReference (i)); });
}

juce::var trackAddGroupReference (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "addGroupReference");
    call.expectCount (1);
    auto* track = call.self<Track> ("Track");
    auto* reference = call.objectArgument<NoteGroupReference> (0, "NoteGroupReference", true);
    if (call.hasFailed())
        return call.result();
    // Tested before the target is fetched, so a reference that lost its group is reported
    // differently from one without a target.
    if (reference->hasLostTarget())
        return call.fail (ScriptableObjectFactory::BadReferenceError ("addGroupReference", "NoteGroup", 0));
    auto* target = reference->getTarget();
    if (target == nullptr)
        return call.fail ("the added NoteGroupReference has no target NoteGroup.");
    // A track that is in no project has no Project as parent, the cast gives null and the test is
    // skipped. Such a track is checked when it is added: projectAddTrack looks up the group of
    // each of its added references.
    if (auto* project = dynamic_cast<Project*> (track->getParent()); project != nullptr && target->getParent() != project)
        return call.fail ("the added NoteGroupReference points to a NoteGroup that does not belong to the Track's parent project.");
    // The track takes the reference over from the script, whose objects go on reaching it.
    return track->addGroupReference (std::unique_ptr<NoteGroupReference> (reference), 0, true) + call.indexBase();
}

juce::var trackRemoveGroupReference (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "removeGroupReference");
    call.expectCount (1);
    auto* track = call.self<Track> ("Track");
    if (call.hasFailed())
        return call.result();
    const auto given = call.int32 (0);
    if (call.hasFailed())
        return call.result();
    // Widened to 64 bits before the base comes off, so the lowest 32-bit value cannot overflow.
    const auto index = (int64_t) given - call.indexBase();
    // The lower limit is 1 because the main group's reference must stay with its track. With base
    // 1 and two added references, a given 1 becomes 0 and is refused, 2 and 3 are removed, and 4
    // becomes 3 and is refused. The error quotes the number as the script gave it.
    if (index < 1 || index > track->getNumGroupReferences())
        return call.fail (ScriptableObjectFactory::BoundViolationError ("removeGroupReference", given, groupCount (*track)));
    track->removeGroupReference ((int) index, true);
    return {};
}
} // namespace

// Fills the method set shared by the tracks of one factory; the generic methods, such as
// getParent, are registered before it by setupNestedObject.
void ScriptableObjectFactory::setupTrack (juce::DynamicObject& o)
{
    addMethod (o, "clone", trackClone);
    addMethod (o, "getName", trackGetName);
    addMethod (o, "getDisplayColor", trackGetDisplayColor);
    addMethod (o, "getDisplayOrder", trackGetDisplayOrder);
    addMethod (o, "isBounced", trackIsBounced);
    addMethod (o, "getNumGroups", trackGetNumGroups);
    addMethod (o, "getDuration", trackGetDuration);
    addMethod (o, "setName", trackSetName);
    addMethod (o, "setDisplayColor", trackSetDisplayColor);
    addMethod (o, "setBounced", trackSetBounced);
    addMethod (o, "getGroupReference", trackGetGroupReference);
    addMethod (o, "addGroupReference", trackAddGroupReference);
    addMethod (o, "removeGroupReference", trackRemoveGroupReference);
}
