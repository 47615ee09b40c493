// A selection that holds notes, in the order they were selected. Message thread only.
#pragma once

#include "model/Note.h"

#include <vector>

class NoteSelectable
{
public:
    virtual ~NoteSelectable() = default;

    // Adds the note unless it is selected already, and announces the change.
    void selectNote (Note* note);
    bool isNoteSelected (const Note* note) const;

protected:
    virtual void sendNoteSelectionEvent() = 0;
    // Finishes, undoably, the open edit of every selected note; true when there was one.
    bool finishNoteEdits();

    std::vector<Note*> selectedNotes;
};
