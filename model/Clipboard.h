// What the user copied in the track editor or the arrangement: notes, group references and
// parameter points, kept as copies so that they outlive edits, deletions and project changes.
// Pasting makes new document objects through undoable operations (one undo step per paste) and
// selects them through the editors' selections. One per application model; message thread only.
#pragma once

#include "model/Automation.h"
#include "model/Note.h"
#include "model/NoteGroupReference.h"

#include <memory>
#include <vector>

class Project;
class Track;

class Clipboard : public NestedObject
{
public:
    // Points of one parameter: their times, in the group time of the selection's current reference.
    struct SelectedPoints
    {
        ParameterType type;
        std::vector<int64_t> times;
    };

    // What the clipboard reads from and updates in the track editor's selection.
    class TrackSelection
    {
    public:
        virtual ~TrackSelection() = default;
        // The reference through which the editor shows its group, or null.
        virtual NoteGroupReference* getCurrentReference() const = 0;
        virtual std::vector<Note*> getSelectedNotes() const = 0;
        virtual std::vector<NoteGroupReference*> getSelectedGroupReferences() const = 0;
        virtual std::vector<SelectedPoints> getSelectedPoints() const = 0;
        // Clears the selection, first finishing open edits when asked; true when it finished one.
        virtual bool clearAll (bool finishEdits) = 0;
        virtual void selectNote (Note* note) = 0;
        virtual void selectGroup (NoteGroupReference* reference) = 0;
        virtual void selectPoints (const ParameterType& type, const std::vector<int64_t>& times) = 0;
    };

    // What the clipboard reads from and updates in the arrangement's selection.
    class ArrangementSelection
    {
    public:
        virtual ~ArrangementSelection() = default;
        virtual std::vector<NoteGroupReference*> getSelectedGroupReferences() const = 0;
        virtual bool clearAll (bool finishEdits) = 0;
        virtual void selectGroup (NoteGroupReference* reference) = 0;
    };

    struct PasteOptions
    {
        enum Mode
        {
            shiftByTime = 0,             // 0 pastes at the copied positions
            keepRelativeToVisibleRange = 1, // shift by time minus the copy's origin
            earliestAtTime = 2
        };

        int32_t mode = shiftByTime;
        int64_t time = 0;
        bool hasTargetParameter = false; // a parameter panel is open
        ParameterType targetParameter;   // the parameter it shows
    };

    struct EventContentChanged : juce::Message
    {
    };

    explicit Clipboard (NestedObject* parentObject = nullptr) : NestedObject (parentObject) {}

    bool hasNotes() const noexcept { return ! notes.empty(); }
    bool hasGroups() const noexcept { return ! groupReferences.empty(); }
    bool hasParameterPoints() const;

    // Note onsets and point times are in track time; references hold no target group.
    const std::vector<Note>& getNotes() const noexcept { return notes; }
    const std::vector<NoteGroupReference>& getGroupReferences() const noexcept { return groupReferences; }
    const std::vector<int32_t>& getTrackIndices() const noexcept { return trackIndices; }
    const std::vector<std::unique_ptr<Automation>>& getParameterCurves() const noexcept { return parameterCurves; }

    void copyFromTrackSelection (const TrackSelection& selection, int64_t origin, bool hasOrigin);
    void copyFromArrangementSelection (const ArrangementSelection& selection, int64_t origin, bool hasOrigin);
    void copyGroupReferences (const std::vector<NoteGroupReference*>& references);
    void clearParameterPoints();

    int64_t getContentStart (int64_t base) const;
    int64_t getPasteOffset (const PasteOptions& options, int64_t earliest, int64_t lowerBound) const;

    // Each returns false when some copied group reference could not be placed.
    // Empty when the copied notes fit into the group within what a project may hold, else the
    // sentence of the bound a paste would cross; such a paste changes nothing and returns false.
    juce::String findBoundCrossedByPasteInto (const NoteGroup& group) const;
    bool pasteIntoTrack (Track& track, const PasteOptions& options, TrackSelection* selection);
    bool pasteIntoGroup (NoteGroupReference& reference, const PasteOptions& options, TrackSelection* selection);
    bool pasteIntoArrangement (Project& project, const PasteOptions& options, ArrangementSelection* selection);

private:
    // Begins one undo transaction, on the object a paste changes, before its first change.
    struct UndoTransaction
    {
        NestedObject& owner;
        bool begun = false;

        void beginIfNeeded()
        {
            if (! begun)
                owner.newUndoRecord();
            begun = true;
        }
    };

    void pasteNotesAndPoints (NoteGroup& group, int64_t offset, int64_t minimumTime, TrackSelection* selection,
                              const PasteOptions& options, UndoTransaction& undo);
    Automation& storedCurveFor (const ParameterType& type);

    std::vector<Note> notes;
    std::vector<NoteGroupReference> groupReferences;
    std::vector<int32_t> trackIndices;
    std::vector<std::unique_ptr<Automation>> parameterCurves;
    int64_t copyOrigin = 0;
    bool hasCopyOrigin = false;
};
