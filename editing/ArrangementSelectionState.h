// The arrangement's selection of group references; what the clipboard needs of it for now.
// Message thread only.
#pragma once

#include "editing/NoteGroupReferenceSelectable.h"
#include "editing/SelectionStateBase.h"
#include "model/Clipboard.h"

class ArrangementSelectionState : public SelectionStateBase,
                                  public NoteGroupReferenceSelectable,
                                  public Clipboard::ArrangementSelection
{
public:
    using SelectionStateBase::SelectionStateBase;

    std::vector<NoteGroupReference*> getSelectedGroupReferences() const override { return selectedGroups; }
    bool clearAll (bool finishEdits) override;
    bool hasSelectedContent() const { return ! selectedGroups.empty(); }
    // A selected group reference is still inside its edit bracket (a drag).
    bool hasUnfinishedEdits() const;
    void selectGroup (NoteGroupReference* reference) override { NoteGroupReferenceSelectable::selectGroup (reference); }

private:
    void sendGroupSelectionEvent() override { sendEvent (std::make_unique<EventGroupSelection>()); }
};
