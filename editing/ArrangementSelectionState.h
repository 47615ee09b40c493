// The arrangement's selection of group references across all tracks. Message thread only.
#pragma once

#include "editing/NoteGroupReferenceSelectable.h"
#include "editing/SelectionStateBase.h"
#include "model/Clipboard.h"
#include "editing/viewmodels/FunctionalAsyncUpdater.h"

// Joins the shared selection behaviour with the group list and offers that list to the clipboard
// as its arrangement selection.
class ArrangementSelectionState : public SelectionStateBase,
                                  public NoteGroupReferenceSelectable,
                                  public Clipboard::ArrangementSelection
{
public:
    using SelectionStateBase::SelectionStateBase;

    bool hasSelectedContent() const override { return ! selectedGroups.empty(); }
    bool hasUnfinishedEdits() const override { return hasUnfinishedGroupEdits(); }
    bool clearAll (bool finishEdits) override { return clearGroups (finishEdits); }

    juce::String makeStatusText() const;

    std::vector<NoteGroupReference*> getSelectedGroupReferences() const override { return selectedGroups; }
    // The qualified call picks the base that keeps the list; unqualified, it would call itself.
    void selectGroup (NoteGroupReference* reference) override { NoteGroupReferenceSelectable::selectGroup (reference); }

private:
    // Routes changes reported by the group list into the event posting of SelectionStateBase.
    void notifySelectionChanged (std::unique_ptr<juce::Message> event) override { postSelectionEvent (std::move (event)); }
    void scheduleStatusUpdate() override { statusUpdater.triggerAsyncUpdate(); }

    // The text is composed when the update runs, not when it is scheduled, so it counts the groups
    // selected at that moment.
    FunctionalAsyncUpdater statusUpdater { [this] { postStatusText (makeStatusText()); } };
};
