// A selection that holds group references, in the order they were selected. Message thread only.
#pragma once

#include "model/NoteGroupReference.h"

#include <vector>

class NoteGroupReferenceSelectable
{
public:
    virtual ~NoteGroupReferenceSelectable() = default;

    // Adds the reference unless it is selected already, and announces the change.
    void selectGroup (NoteGroupReference* reference);
    bool isGroupSelected (const NoteGroupReference* reference) const;

protected:
    virtual void sendGroupSelectionEvent() = 0;
    // Finishes, undoably, the open edit of every selected reference; true when there was one.
    bool finishGroupReferenceEdits();

    std::vector<NoteGroupReference*> selectedGroups;
};
