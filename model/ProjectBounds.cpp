/*
 * Measures a project, bare counts or a planned addition against fixed bounds and answers with a
 * sentence for the first bound crossed, or an empty string when all hold. Checks of existing
 * content use the caller's tense or the default one, while those of additions speak of what would
 * happen. The helpers for notes, tracks and library groups each fill an Addition and pass it to
 * findExcessOfAddition, which does the comparing. Nothing is changed or reserved, so an answer
 * holds only until the project changes.
 */
#include "model/ProjectBounds.h"

#include "model/Project.h"
#include "model/StudioBounds.h"

namespace ProjectBounds
{
namespace
{
juce::String sentence (const juce::String& subject, int bound, const juce::String& unit, Tense tense)
{
    return StudioBounds::exceeded (subject, StudioBounds::count (bound, unit), tense == Tense::wouldHold) + ".";
}
} // namespace

juce::String tooManyTracks (Tense tense)
{
    return sentence ("The project", maximumTracks, "tracks", tense);
}

juce::String tooManyLibraryGroups (Tense tense)
{
    return sentence ("The project's library", maximumLibraryGroups, "note groups", tense);
}

juce::String tooManyNotesInAGroup (Tense tense)
{
    return sentence ("A note group", maximumNotesPerGroup, "notes", tense);
}

juce::String tooManyNotes (Tense tense)
{
    return sentence ("The project", maximumNotes, "notes in all", tense);
}

int64_t countNotes (const Project& project)
{
    int64_t notes = 0;
    for (int i = 0; i < project.getNumNoteGroups(); ++i)
        notes += project.getNoteGroup (i)->getNumNotes();
    // Only main groups are added here: a library group counts once, however many references in the
    // tracks place it.
    for (int i = 0; i < project.getNumTracks(); ++i)
        notes += project.getTrack (i)->mainGroup.getNumNotes();
    return notes;
}

juce::String findExcess (const Project& project)
{
    if (project.getNumTracks() > maximumTracks)
        return tooManyTracks();
    if (project.getNumNoteGroups() > maximumLibraryGroups)
        return tooManyLibraryGroups();
    for (int i = 0; i < project.getNumNoteGroups(); ++i)
        if (project.getNoteGroup (i)->getNumNotes() > maximumNotesPerGroup)
            return tooManyNotesInAGroup();
    for (int i = 0; i < project.getNumTracks(); ++i)
        if (project.getTrack (i)->mainGroup.getNumNotes() > maximumNotesPerGroup)
            return tooManyNotesInAGroup();
    // The total comes last because it walks every group again; a project may pass each group's
    // bound and still fail here, as six groups of 90000 notes make 540000.
    return countNotes (project) > maximumNotes ? tooManyNotes() : juce::String();
}

juce::String findExcessOfCounts (int64_t tracks, int64_t notesOfFullestGroup, int64_t notes, Tense tense)
{
    if (tracks > maximumTracks)
        return tooManyTracks (tense);
    if (notesOfFullestGroup > maximumNotesPerGroup)
        return tooManyNotesInAGroup (tense);
    return notes > maximumNotes ? tooManyNotes (tense) : juce::String();
}

juce::String findExcessOfAddition (const Project* project, const Addition& addition)
{
    constexpr auto would = Tense::wouldHold;
    // Tested before the null check below, so a group outside any project is still bounded.
    // Reaching the bound is allowed: 99990 notes take 10 more, but not 11.
    if (addition.group != nullptr && addition.group->getNumNotes() + addition.notesIntoGroup > maximumNotesPerGroup)
        return tooManyNotesInAGroup (would);
    if (project == nullptr)
        return {};
    if (project->getNumTracks() + addition.tracks > maximumTracks)
        return tooManyTracks (would);
    if (project->getNumNoteGroups() + addition.libraryGroups > maximumLibraryGroups)
        return tooManyLibraryGroups (would);
    // Without new notes the total can't grow, so the walk over all groups is skipped.
    return addition.notes > 0 && countNotes (*project) + addition.notes > maximumNotes ? tooManyNotes (would) : juce::String();
}

juce::String findExcessOfNotesInto (const NoteGroup& group, int64_t notes)
{
    Addition addition;
    // Both fields get the number because they feed different checks: one the project's total, the
    // other the group's own bound.
    addition.notes = addition.notesIntoGroup = notes;
    addition.group = &group;
    return findExcessOfAddition (findProjectOf (group), addition);
}

juce::String findExcessOfTracks (const Project& project, int64_t tracks, int64_t notes)
{
    // The group stays null, so the notes count only towards the project's total; the bound of a
    // single group isn't tested here.
    Addition addition;
    addition.tracks = tracks;
    addition.notes = notes;
    return findExcessOfAddition (&project, addition);
}

juce::String findExcessOfLibraryGroups (const Project& project, int64_t groups, int64_t notes)
{
    Addition addition;
    addition.libraryGroups = groups;
    addition.notes = notes;
    return findExcessOfAddition (&project, addition);
}

const Project* findProjectOf (const NoteGroup& group)
{
    // The cast gives null when the topmost object isn't a project, which findExcessOfAddition
    // accepts. The constness removed for the call is restored in the result.
    return dynamic_cast<const Project*> (const_cast<NoteGroup&> (group).getRoot());
}
} // namespace ProjectBounds
