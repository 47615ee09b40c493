/*
 * Keeps the lists of selected notes and selected group references, and closes edits still open on
 * them. Selecting ignores null and anything already in the list, so repeated calls add no
 * duplicates and send no further event. The finish methods work through the same lists and report
 * whether they closed anything.
 */
#include "editing/NoteGroupReferenceSelectable.h"
#include "editing/NoteSelectable.h"
#include "model/NoteGroup.h"
#include "model/Track.h"

#include <algorithm>

void NoteSelectable::selectNote (Note* note)
{
    if (note == nullptr || isNoteSelected (note))
        return;
    // Added before the event goes out, so that listeners already find the note selected.
    selectedNotes.push_back (note);
    sendNoteSelectionEvent();
}

bool NoteSelectable::isNoteSelected (const Note* note) const
{
    return std::find (selectedNotes.begin(), selectedNotes.end(), note) != selectedNotes.end();
}

bool NoteSelectable::finishNoteEdits()
{
    bool finished = false;
    // Only a note that holds a snapshot and sits in a group is finished; the others are skipped,
    // so a call with no open edits returns false.
    for (auto* note : selectedNotes)
        if (auto* group = dynamic_cast<NoteGroup*> (note->getParent()); group != nullptr && note->hasSnapshot())
        {
            group->finishNoteEdit (group->getChildIndex (note), -1, true);
            finished = true;
        }
    return finished;
}

//==============================================================================
void NoteGroupReferenceSelectable::selectGroup (NoteGroupReference* reference)
{
    if (reference == nullptr || isGroupSelected (reference))
        return;
    selectedGroups.push_back (reference);
    sendGroupSelectionEvent();
}

bool NoteGroupReferenceSelectable::isGroupSelected (const NoteGroupReference* reference) const
{
    return std::find (selectedGroups.begin(), selectedGroups.end(), reference) != selectedGroups.end();
}

bool NoteGroupReferenceSelectable::finishGroupReferenceEdits()
{
    bool finished = false;
    // The same pattern as for notes, with the owning track closing the edit.
    for (auto* reference : selectedGroups)
        if (auto* track = reference->getTrack(); track != nullptr && reference->getEditSnapshot() != nullptr)
        {
            track->finishGroupReferenceEdit (reference->getIndexInParent(), -1, true);
            finished = true;
        }
    return finished;
}
