// A selection of group references, kept in the order the user selected them, with constant-time
// membership; the moves, snaps and drags of selected references, and the split of a reference
// at a note. Message thread only.
#pragma once

#include "model/NoteGroupReference.h"

#include <memory>
#include <unordered_set>
#include <vector>

class CoordinateState;
class NoteGroup;
class Track;

class NoteGroupReferenceSelectable
{
public:
    struct EventGroupSelection : juce::Message
    {
        EventGroupSelection (NoteGroupReference* r, bool s, bool l) : reference (r), selected (s), leaveEditOpen (l) {}
        NoteGroupReference* reference;
        bool selected;
        bool leaveEditOpen;
    };
    struct EventClearGroups : juce::Message
    {
    };

    NoteGroupReferenceSelectable() = default;
    NoteGroupReferenceSelectable (const NoteGroupReferenceSelectable&) = delete;
    NoteGroupReferenceSelectable& operator= (const NoteGroupReferenceSelectable&) = delete;
    virtual ~NoteGroupReferenceSelectable() = default;

    void selectGroup (NoteGroupReference* reference);
    bool unselectGroup (NoteGroupReference* reference, bool leaveEditOpen);
    bool clearGroups (bool finishEdits);
    void finishEdits();
    void selectGroupsBetween (NoteGroupReference* target);
    void selectAdjacentGroup (bool next);

    bool isGroupSelected (const NoteGroupReference* reference) const { return groupSet.count (reference) != 0; }
    int getNumSelectedGroups() const noexcept { return (int) selectedGroups.size(); }
    const std::vector<NoteGroupReference*>& getSelectedGroupArray() const noexcept { return selectedGroups; }
    bool hasUnfinishedGroupEdits() const;

    // Drags of the selected references from a snapshot taken at the beginning.
    int takeSnapshot();
    int beginDrag();
    void moveDrag (int64_t timeDelta, int32_t pitchDelta, const CoordinateState* coordinates);

    void transposeSelectedGroups (int32_t semitones, double lowest, double highest);
    void snapSelectedGroupsToGrid (const CoordinateState& coordinates);
    void moveSelectedGroupsToTrack (Track& target);
    // Stops at the first group whose notes would cross a bound of the project, returning the
    // bound's sentence; empty when every selected group was disbanded.
    juce::String disbandSelectedGroups();
    void deleteSelectedGroups();

    // Moves the clicked note and the notes after it into a new group placed right after the rest.
    // A split that would cross a bound of the project changes nothing and returns the bound's
    // sentence.
    static juce::String splitGroupAt (NoteGroupReference& reference, int64_t position);
    // Copies notes [first, end) and every curve's points into a new group, shifted so that the
    // first copy starts at 0; offset receives the shift. With moveOut the source notes go.
    static std::unique_ptr<NoteGroup> copyNotesToNewGroup (NoteGroup& source, int first, int end, bool moveOut, int64_t& offset);

protected:
    virtual void notifySelectionChanged (std::unique_ptr<juce::Message> event) = 0;

    // Appends without the duplicate check of selectGroup's caller; announces it.
    void addToSelection (NoteGroupReference* reference);

    std::vector<NoteGroupReference*> selectedGroups;
    std::unordered_set<const NoteGroupReference*> groupSet;
    std::vector<std::unique_ptr<NoteGroupReference>> groupSnapshot;

private:
    template <typename Change>
    void editEachSelectedGroup (Change&& change);
};
