/*
 * Looks through the tracks and then the library groups and stops at the first open edit; a track
 * counts through its own edit, its mixer's or its main group's.
 */
#include "appmodel/HeldEdits.h"

#include "model/NoteGroup.h"
#include "model/Track.h"

namespace
{
bool isHeld (const NoteGroup& group)
{
    if (group.getOpenEditCount() > 0)
        return true;
    // The group's count is not relied on for its curves: each one is asked itself.
    for (const auto& type : group.getAllAutomations())
        if (const auto* curve = group.getParameter (type); curve != nullptr && curve->isEditing())
            return true;
    return false;
}
} // namespace

bool HeldEdits::anyIn (const Project& project)
{
    for (int i = 0; i < project.getNumTracks(); ++i)
    {
        const auto& track = *project.getTrack (i);
        if (track.getOpenEditCount() > 0 || track.mixer.isEditing() || isHeld (track.mainGroup))
            return true;
    }
    for (int i = 0; i < project.getNumNoteGroups(); ++i)
        if (isHeld (*project.getNoteGroup (i)))
            return true;
    return false;
}
