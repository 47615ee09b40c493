// The script type "Project": its tracks and library groups by index (library groups also by
// uuid), adding and removing both, the time axis, the file name, the duration and undo steps.

#include "model/NoteGroup.h"
#include "model/NoteGroupReference.h"
#include "model/Project.h"
#include "model/ProjectBounds.h"
#include "model/Track.h"
#include "scripting/objects/ScriptMethods.h"

namespace
{
using namespace ScriptMethods;
using Factory = ScriptableObjectFactory;

// Binds the shared `ask` helper to Project and its script name, so the getters below supply a
// method name and a lambda.
template <typename Answer>
juce::var askProject (Factory& f, const Args& a, const char* name, Answer answer)
{
    return ask<Project> (f, a, name, "Project", answer);
}

// Handed to atIndex as the count for both getTrack and removeTrack, so the two use the same bound.
int trackCount (const Project& p) { return p.getNumTracks(); }
int libraryGroupCount (const Project& p) { return p.getNumNoteGroups(); }

juce::var projectNewUndoRecord (Factory& f, const Args& a)
{
    // The comma operator drops whatever the operation yields and makes an empty var the lambda's
    // answer; the two remove methods below use the same form.
    return askProject (f, a, "newUndoRecord", [] (Project& p, ScriptCall&) { return p.newUndoRecord(), juce::var(); });
}
juce::var projectGetNumNoteGroupsInLibrary (Factory& f, const Args& a)
{
    return askProject (f, a, "getNumNoteGroupsInLibrary", [] (Project& p, ScriptCall&) { return p.getNumNoteGroups(); });
}
juce::var projectGetNumTracks (Factory& f, const Args& a) { return askProject (f, a, "getNumTracks", [] (Project& p, ScriptCall&) { return p.getNumTracks(); }); }
juce::var projectGetTimeAxis (Factory& f, const Args& a)
{
    // The address of the project's axis is wrapped, not a copy, so tempo and measure edits made
    // through the script object reach this project.
    return askProject (f, a, "getTimeAxis", [] (Project& p, ScriptCall& c) { return c.wrap (&p.getTimeAxis()); });
}
juce::var projectGetFileName (Factory& f, const Args& a) { return askProject (f, a, "getFileName", [] (Project& p, ScriptCall&) { return p.filePath; }); }
juce::var projectGetDuration (Factory& f, const Args& a)
{
    // juce::var has a constructor for juce::int64 but none for long, which int64_t is on some
    // platforms; the cast keeps the choice unambiguous.
    return askProject (f, a, "getDuration", [] (Project& p, ScriptCall&) { return (juce::int64) p.getDuration(); });
}

juce::var projectGetTrack (Factory& f, const Args& a)
{
    return atIndex<Project> (f, a, "getTrack", "Project", trackCount, [] (Project& p, int i, ScriptCall& c) { return c.wrap (p.getTrack (i)); });
}
juce::var projectRemoveTrack (Factory& f, const Args& a)
{
    return atIndex<Project> (f, a, "removeTrack", "Project", trackCount, [] (Project& p, int i, ScriptCall&) { return p.removeTrack (i, true), juce::var(); });
}
juce::var projectRemoveNoteGroup (Factory& f, const Args& a)
{
    return atIndex<Project> (f, a, "removeNoteGroup", "Project", libraryGroupCount,
                             [] (Project& p, int i, ScriptCall&) { return p.removeNoteGroup (i, true), juce::var(); });
}

// A library index, or any other value as a uuid (no match gives undefined).
juce::var projectGetNoteGroup (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "getNoteGroup");
    call.expectCount (1);
    // The pointer may be used once hasFailed has answered false; until then the count or the
    // object itself may have been refused.
    auto* project = call.self<Project> ("Project");
    if (call.hasFailed())
        return call.result();
    // The stored type of the value decides, not its look: the integer 2 is an index, while the
    // text "2" is searched for as a uuid.
    if (call[0].isInt() || call[0].isInt64())
    {
        const int index = call.existingIndex (0, project->getNumNoteGroups());
        return call.hasFailed() ? call.result() : call.wrap (project->getNoteGroup (index));
    }
    auto* group = project->findNoteGroupByUUID (call[0].toString());
    // wrapObject reports null as an error, so a uuid without a match is answered here before
    // wrapping.
    return group != nullptr ? call.wrap (group) : juce::var::undefined();
}

juce::var projectAddNoteGroup (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "addNoteGroup");
    call.expectCount (1, 2);
    auto* project = call.self<Project> ("Project");
    auto* group = call.objectArgument<NoteGroup> (0, "NoteGroup", true);
    if (call.hasFailed())
        return call.result();
    // Kept in 64 bits because the index base is subtracted later: with base 1, the lowest 32-bit
    // value would otherwise overflow.
    const int64_t given = call.count() > 1 ? call.int32 (1) : -1;
    if (call.hasFailed())
        return call.result();
    // The limits are tested while the script still holds the group, so a refusal leaves both the
    // project and the group as they were. The addition counts the group itself and the notes it
    // brings.
    ProjectBounds::Addition addition;
    addition.libraryGroups = 1;
    addition.notes = group->getNumNotes();
    if (const auto crossed = ProjectBounds::findExcessOfAddition (project, addition); crossed.isNotEmpty())
        return call.fail (crossed);
    // An omitted position becomes -1 without the base being subtracted. With base 1 and three
    // groups in the library, a given 1 becomes 0, 9 becomes 8 and is clamped to 3, and 0 becomes
    // -1, the same as omitting it. The upper limit is the count itself, one past the last group.
    const auto index = (int) std::clamp (call.count() > 1 ? given - call.indexBase() : -1, (int64_t) -1, (int64_t) project->getNumNoteGroups());
    // The project takes the group over from the script, whose objects go on reaching it.
    return project->addNoteGroup (std::unique_ptr<NoteGroup> (group), index, true) + call.indexBase();
}

juce::var projectAddTrack (Factory& f, const Args& args)
{
    ScriptCall call (f, args, "addTrack");
    call.expectCount (1);
    auto* project = call.self<Project> ("Project");
    auto* track = call.objectArgument<Track> (0, "Track", true);
    if (call.hasFailed())
        return call.result();
    // Runs from 1 up to and including the count, because index 0 is the main group's reference,
    // which getNumGroupReferences leaves out. The main group comes along with the track and need
    // not be in the library. With two added references, indexes 1 and 2 are checked.
    for (int i = 1; i <= track->getNumGroupReferences(); ++i)
    {
        const auto& id = track->getGroupReference (i)->groupID;
        // Tested before the search so that a reference without a target gets its own message
        // rather than the one about a foreign group.
        if (id.isEmpty())
            return call.fail ("the added track contains a NoteGroupReference with no target NoteGroup.");
        if (project->findNoteGroupByUUID (id) == nullptr)
            return call.fail ("the added track contains a NoteGroupReference pointing to a NoteGroup that does not belong to this project.");
    }
    // Only the main group's notes are new to the project: the loop above has shown that the groups
    // behind the other references are in it already.
    ProjectBounds::Addition addition;
    addition.tracks = 1;
    addition.notes = track->mainGroup.getNumNotes();
    if (const auto crossed = ProjectBounds::findExcessOfAddition (project, addition); crossed.isNotEmpty())
        return call.fail (crossed);
    // The project takes the track over and binds its references to the library's groups.
    return project->addTrack (std::unique_ptr<Track> (track), -1, true) + call.indexBase();
}
} // namespace

// Runs when a factory makes its first Project object; later ones reuse the registered methods, so
// nothing here may depend on a particular project. The names are those scripts call, and each
// function repeats its own for its ScriptCall, so a renamed method has to change in both places.
void ScriptableObjectFactory::setupProject (juce::DynamicObject& o)
{
    addMethod (o, "newUndoRecord", projectNewUndoRecord);
    addMethod (o, "getNumNoteGroupsInLibrary", projectGetNumNoteGroupsInLibrary);
    addMethod (o, "getNumTracks", projectGetNumTracks);
    addMethod (o, "getTimeAxis", projectGetTimeAxis);
    addMethod (o, "getFileName", projectGetFileName);
    addMethod (o, "getDuration", projectGetDuration);
    addMethod (o, "getTrack", projectGetTrack);
    addMethod (o, "getNoteGroup", projectGetNoteGroup);
    addMethod (o, "addNoteGroup", projectAddNoteGroup);
    addMethod (o, "removeNoteGroup", projectRemoveNoteGroup);
    addMethod (o, "addTrack", projectAddTrack);
    addMethod (o, "removeTrack", projectRemoveTrack);
}
