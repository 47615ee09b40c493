// The track editor's selection: the reference through which the editor shows its group, the
// selected notes, group references and control points of the group's curves. Starts and ends
// drags of the whole selection, deletes it, and keeps the status bar informed.
// Message thread only.
#pragma once

#include "editing/NoteGroupReferenceSelectable.h"
#include "editing/NoteSelectable.h"
#include "editing/SelectionStateBase.h"
#include "model/Clipboard.h"
#include "editing/viewmodels/FunctionalAsyncUpdater.h"

#include <set>

class TrackInnerSelectionState : public SelectionStateBase,
                                 public NoteSelectable,
                                 public NoteGroupReferenceSelectable,
                                 public Clipboard::TrackSelection
{
public:
    struct EventParameterSelection : juce::Message
    {
        EventParameterSelection (ParameterType t, bool s) : type (std::move (t)), selected (s) {}
        ParameterType type;
        bool selected;
    };
    struct EventClearParameters : juce::Message
    {
    };

    // The selected positions of one curve; an empty set counts as no selection.
    struct PointSelection
    {
        ParameterType type;
        std::set<int64_t> times;
    };

    explicit TrackInnerSelectionState (NestedObject* parentObject = nullptr);

    void setCurrentReference (NoteGroupReference* reference) { currentReference = reference; }
    NoteGroupReference* getCurrentReference() const override { return currentReference; }
    NoteGroup* getCurrentGroup() const;

    bool hasSelectedContent() const override;
    bool hasUnfinishedEdits() const override;
    bool hasSelectedPoints() const;
    bool hasUnfinishedParameterEdits() const;
    const std::vector<PointSelection>& getPointSelections() const noexcept { return pointSelections; }
    int getNumSelectedPoints() const;

    // Control points of the current group's curves.
    void selectPoints (const ParameterType& type, const std::vector<int64_t>& times) override;
    void selectAllPoints (const ParameterType& type);
    void selectPointsForNotes (const ParameterType& type);
    bool unselectPoints (const ParameterType& type, const std::vector<int64_t>& times);
    bool clearParameters (bool finishEdits);

    bool clearAll (bool finishEdits) override;
    void beginParameterEdits();
    void finishParameterEdits();
    // The end of a drag of the whole selection.
    void finishEdits();
    void deleteSelection();
    bool simplifySelectedParameters();

    // A drag of the whole selection: notes, references and points together.
    void beginDrag();
    void moveDrag (int64_t timeDelta, int32_t pitchDelta, const CoordinateState* coordinates);
    void resizeDrag (bool leftEdge, int32_t pixels, const CoordinateState& coordinates);

    void snapSelectedNotesToGrid (const CoordinateState& coordinates);
    int countShortSilences (int64_t maximumGap) const;
    std::vector<GroupedRetakables::TakeContext> collectSelectedRetakeLists (bool pitchTakes) const;
    void cropSelectedTakes (bool pitchTakes, bool keepLiked);
    void selectAdjacentTake (bool pitchTakes, bool next);
    // Adds one new take to every gathered take list, keeping each list's active expression, and
    // makes it active; returns its id (one above the highest gathered).
    int32_t generateTake (bool pitchTakes);

    // Moves the selected notes of the track's main group, and the points selected with them,
    // into a new library group placed on the track where they were. When the library is full it
    // changes nothing and returns the bound's sentence.
    juce::String mergeIntoGroup();
    // Joins the first lyrics of the merged notes into the new group's name by the rules of the
    // reference's language; without one the lyrics are joined with blanks.
    std::function<juce::String (const DBInfo&, const juce::StringArray&)> joinLyricsForName;

    juce::String makeStatusText() const;

    // The clipboard's view of the selection.
    std::vector<Note*> getSelectedNotes() const override { return selectedNotes; }
    std::vector<NoteGroupReference*> getSelectedGroupReferences() const override { return selectedGroups; }
    std::vector<Clipboard::SelectedPoints> getSelectedPoints() const override;
    void selectNote (Note* note) override { NoteSelectable::selectNote (note); }
    void selectGroup (NoteGroupReference* reference) override { NoteGroupReferenceSelectable::selectGroup (reference); }

private:
    void notifySelectionChanged (std::unique_ptr<juce::Message> event) override { postSelectionEvent (std::move (event)); }
    void scheduleStatusUpdate() override { statusUpdater.triggerAsyncUpdate(); }

    Automation* findCurve (const ParameterType& type) const;
    PointSelection& findOrCreateEntry (const ParameterType& type);
    std::vector<RetakeList*> gatherSelectedTakeLists (bool pitchTakes) const;

    NoteGroupReference* currentReference = nullptr;
    std::vector<PointSelection> pointSelections;
    FunctionalAsyncUpdater statusUpdater { [this] { postStatusText (makeStatusText()); } };
};
