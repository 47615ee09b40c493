// A selection of notes of one group (the group the track editor shows), kept in the order the
// user selected them, with constant-time membership. Besides holding the selection it opens and
// closes the notes' edit brackets for drags and runs the edits that act on every selected note,
// one edit bracket per note, so that one command is one undo step for its caller's transaction.
// Message thread only.
#pragma once

#include "model/Note.h"
#include "model/PointerTable.h"

#include <memory>
#include <vector>

class CoordinateState;
class NoteGroup;
class NoteGroupReference;

class NoteSelectable
{
public:
    struct EventNoteSelection : juce::Message
    {
        EventNoteSelection (Note* n, bool s, bool l) : note (n), selected (s), leaveEditOpen (l) {}
        Note* note;
        bool selected;
        bool leaveEditOpen;
    };
    struct EventClearNotes : juce::Message
    {
    };

    NoteSelectable() = default;
    NoteSelectable (const NoteSelectable&) = delete;
    NoteSelectable& operator= (const NoteSelectable&) = delete;
    virtual ~NoteSelectable() = default;

    //==============================================================================
    // Adds the note unless it is selected already, and announces the change.
    void selectNote (Note* note);
    // True when the note's open edit was finished on the way (never with leaveEditOpen).
    bool unselectNote (Note* note, bool leaveEditOpen);
    // True when at least one open edit was finished.
    bool clearNotes (bool finishEdits);
    // Notes their group let go leave the selection in one pass, their open edits untouched and
    // unannounced: the caller clears the selection next, which listeners hear.
    void dropNotes (const PointerTable<const Note*>& gone);
    // Closes the edits a drag opened on the selected notes and on the neighbour note.
    void finishEdits();
    // Shift-click: selects the notes between the selection and the target, the target included.
    void selectNotesBetween (Note* target);
    void selectAdjacentNote (bool next);

    bool isNoteSelected (const Note* note) const { return noteSet.contains (note); }
    int getNumSelectedNotes() const noexcept { return (int) selectedNotes.size(); }
    const std::vector<Note*>& getSelectedNoteArray() const noexcept { return selectedNotes; }
    bool hasUnfinishedNoteEdits() const;
    // Entries of the selection walked to unselect or clear notes: lets tests bound what a change
    // of many notes costs the selection without timing it.
    uint64_t getSelectionSteps() const noexcept { return selectionSteps; }

    //==============================================================================
    // The selected notes by onset, then duration; equal notes keep their selection order.
    std::vector<Note*> getSelectedNotesSorted() const;
    // Replaces the drag snapshot by copies of the selected notes in selection order.
    int takeSnapshot();
    // Opens an edit on every selected note (optionally starting it at length 0), then snapshots.
    int beginDrag (bool zeroDurations);
    const std::vector<Note>& getNoteSnapshot() const noexcept { return noteSnapshot; }

    // Drag steps, each recomputed from the snapshot and the total displacement.
    void moveDrag (int64_t timeDelta, int32_t pitchDelta, const CoordinateState* coordinates, const NoteGroupReference* reference);
    void resizeDrag (bool leftEdge, int32_t pixels, const CoordinateState& coordinates, const NoteGroupReference* reference);
    void detuneDrag (int32_t cents);
    // Whether a resize of a single note pushes its neighbour instead of overlapping it (the
    // editor setting "overlaplessResizingMode", handed in by the owner).
    bool overlaplessResizing = false;

    //==============================================================================
    // Edits of every selected note, each in its own edit bracket.
    void transposeSelectedNotes (int32_t semitones, double lowest, double highest);
    void resetPhonemes();
    void resetPitchAttributes();
    void resetSystemPitchAttributes();
    void resetTimingAndPhonemes();
    void resetDetune();
    // Cuts the note at a position strictly inside it; the new second part sings "-". A cut that
    // would cross a bound of the project changes nothing and returns the bound's sentence.
    juce::String splitNoteAt (Note* note, int64_t position);
    void deleteSelectedNotes();

    // The selected notes' lyrics in time order, and the distribution of typed lyrics over them.
    juce::StringArray getSelectedLyrics() const;
    void insertLyrics (const juce::String& text, bool usePatternFill, bool separateIntoCharacters);

protected:
    // Posts the event (or deletes it while notifications are off).
    virtual void notifySelectionChanged (std::unique_ptr<juce::Message> event) = 0;

    std::vector<Note*> selectedNotes;
    PointerTable<const Note*> noteSet;
    std::vector<Note> noteSnapshot;
    Note* neighbourNote = nullptr;

private:
    uint64_t selectionSteps = 0;
    void countSteps (size_t steps) noexcept { selectionSteps += steps; }

    // Opens the note's edit, lets change() alter it and post its event, and closes the edit.
    template <typename Change>
    void editEachSelectedNote (Change&& change);
    void adjustNeighbour (bool leftEdge, const Note& resized);
    void pullInNeighbour (bool leftEdge, Note& resized);
};
