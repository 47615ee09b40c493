// The script type "NoteGroup": its name and uuid, its notes by index, adding and removing notes,
// and its parameter curves by name (a vocal-mode curve is made on first use).

#include "model/Note.h"
#include "model/NoteGroup.h"
#include "model/ProjectBounds.h"
#include "scripting/objects/ScriptMethods.h"

namespace
{
using namespace ScriptMethods;
using Factory = ScriptableObjectFactory;

// Fixes the object type and its script name for the getters below. Their lambdas may return plain
// values such as an int or a String, since `ask` makes the var.
template <typename Answer>
juce::var askGroup (Factory& f, const Args& a, const char* name, Answer answer)
{
    return ask<NoteGroup> (f, a, name, "NoteGroup", answer);
}

// Gives atIndex its upper bound. It is asked on each call, so the bound follows notes added or
// removed in the meantime.
int noteCount (const NoteGroup& g) { return g.getNumNotes(); }

juce::var groupClone (Factory& f, const Args& a)
{
    return askGroup (f, a, "clone", [] (NoteGroup& g, ScriptCall& c) { return c.wrap (new NoteGroup (g)); });
}
juce::var groupGetName (Factory& f, const Args& a) { return askGroup (f, a, "getName", [] (NoteGroup& g, ScriptCall&) { return g.getName(); }); }
juce::var groupGetUUID (Factory& f, const Args& a) { return askGroup (f, a, "getUUID", [] (NoteGroup& g, ScriptCall&) { return g.getUuid(); }); }
juce::var groupGetNumNotes (Factory& f, const Args& a) { return askGroup (f, a, "getNumNotes", [] (NoteGroup& g, ScriptCall&) { return g.getNumNotes(); }); }

juce::var groupGetNote (Factory& f, const Args& a)
{
    // The index has passed existingIndex before the lambda runs, so getNote gets the place of a
    // note that exists.
    return atIndex<NoteGroup> (f, a, "getNote", "NoteGroup", noteCount, [] (NoteGroup& g, int i, ScriptCall& c) { return c.wrap (g.getNote (i)); });
}

juce::var groupRemoveNote (Factory& f, const Args& a)
{
    // The empty var after the comma is the script's result; whatever removeNote returns is
    // dropped.
    return atIndex<NoteGroup> (f, a, "removeNote", "NoteGroup", noteCount, [] (NoteGroup& g, int i, ScriptCall&) { return g.removeNote (i, true), juce::var(); });
}

juce::var groupGetParameter (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "getParameter");
    call.expectCount (1);
    auto* group = call.self<NoteGroup> ("NoteGroup");
    if (call.hasFailed())
        return call.result();
    const auto type = parameterTypeFromName (call[0].toString());
    // Rap intonation lives on notes, not as a curve of the group.
    if (type.index == ParameterType::rapIntonation)
        return call.fail ("rap intonation is no curve of a group; set it on each note with setAttributes({rIntonation: value}).");
    // A vocal mode is known by its name alone: the project file keeps none without one.
    if (type.index == ParameterType::vocalMode && type.name.isEmpty())
        return call.fail ("a vocal mode has a name: 'vocalMode_' followed by it.");
    // Looked up first, so a vocal mode is created once and later calls with that name find it.
    auto* curve = group->getParameter (type);
    // The unique_ptr hands the new curve to the group, so the pointer is fetched again through the
    // position that addVocalMode returns. Asking for a vocal mode can thus change the group, while
    // another type without a curve gives undefined.
    if (curve == nullptr && type.index == ParameterType::vocalMode)
        curve = group->getVocalModeAt (group->addVocalMode (std::make_unique<Automation> (type, group), -1, true));
    return curve != nullptr ? call.wrap (curve) : juce::var::undefined();
}

juce::var groupSetName (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "setName");
    call.expectCount (1);
    auto* group = call.self<NoteGroup> ("NoteGroup");
    if (call.hasFailed())
        return call.result();
    group->setName (call[0].toString(), true);
    return {};
}

juce::var groupAddNote (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "addNote");
    call.expectCount (1);
    auto* group = call.self<NoteGroup> ("NoteGroup");
    auto* note = call.objectArgument<Note> (0, "Note", true);
    if (call.hasFailed())
        return call.result();
    // The bounds are tested before the note is put into a unique_ptr. If the addition is refused,
    // the group is unchanged and no owner here deletes the note on return.
    ProjectBounds::Addition addition;
    // The one note counts twice, in the total of notes and in the notes of this group, as each has
    // its own field in the addition.
    addition.notes = addition.notesIntoGroup = 1;
    addition.group = group;
    if (const auto crossed = ProjectBounds::findExcessOfAddition (ProjectBounds::findProjectOf (*group), addition); crossed.isNotEmpty())
        return call.fail (crossed);
    // The group takes the note over from the script, whose objects go on reaching it.
    return group->addNote (std::unique_ptr<Note> (note), -1, true) + call.indexBase();
}
} // namespace

// Scripts reach the functions under these names, so renaming one here breaks scripts that use it.
void ScriptableObjectFactory::setupNoteGroup (juce::DynamicObject& o)
{
    addMethod (o, "clone", groupClone);
    addMethod (o, "getName", groupGetName);
    addMethod (o, "getUUID", groupGetUUID);
    addMethod (o, "getNote", groupGetNote);
    addMethod (o, "getNumNotes", groupGetNumNotes);
    addMethod (o, "getParameter", groupGetParameter);
    addMethod (o, "setName", groupSetName);
    addMethod (o, "addNote", groupAddNote);
    addMethod (o, "removeNote", groupRemoveNote);
}
