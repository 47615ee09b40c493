// The track editor's selection: the reference through which the editor shows its group, the
// selected notes, group references and parameter points. What the clipboard needs of it for
// now. Message thread only.
#pragma once

#include "editing/NoteGroupReferenceSelectable.h"
#include "editing/NoteSelectable.h"
#include "editing/SelectionStateBase.h"
#include "model/Clipboard.h"

class TrackInnerSelectionState : public SelectionStateBase,
                                 public NoteSelectable,
                                 public NoteGroupReferenceSelectable,
                                 public Clipboard::TrackSelection
{
public:
    using SelectionStateBase::SelectionStateBase;

    void setCurrentReference (NoteGroupReference* reference) { currentReference = reference; }

    NoteGroupReference* getCurrentReference() const override { return currentReference; }
    std::vector<Note*> getSelectedNotes() const override { return selectedNotes; }
    std::vector<NoteGroupReference*> getSelectedGroupReferences() const override { return selectedGroups; }
    std::vector<Clipboard::SelectedPoints> getSelectedPoints() const override { return selectedPoints; }

    bool clearAll (bool finishEdits) override;
    // Any selected note, group reference or point.
    bool hasSelectedContent() const;
    // A selected note, group reference or curve is still inside its edit bracket (a drag).
    bool hasUnfinishedEdits() const;
    void selectNote (Note* note) override { NoteSelectable::selectNote (note); }
    void selectGroup (NoteGroupReference* reference) override { NoteGroupReferenceSelectable::selectGroup (reference); }
    // Selects existing points of the current group's curve of that type.
    void selectPoints (const ParameterType& type, const std::vector<int64_t>& times) override;

private:
    void sendNoteSelectionEvent() override { sendEvent (std::make_unique<EventNoteSelection>()); }
    void sendGroupSelectionEvent() override { sendEvent (std::make_unique<EventGroupSelection>()); }
    Automation* findCurve (const ParameterType& type) const;

    NoteGroupReference* currentReference = nullptr;
    std::vector<Clipboard::SelectedPoints> selectedPoints;
};
