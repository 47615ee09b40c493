// The lanes of the arrangement: one horizontal lane per row of the arrangement model with a block
// per group reference of the row's track, the row separators and the measure and beat grid. It
// selects, drags and opens groups with the mouse and accepts note groups dropped from the group
// library. Message thread only.
#pragma once

#include "ui/arrangement/ArrangementGroup.h"
#include "editing/viewmodels/CoordinateState.h"
#include "model/NoteGroupNotesChanged.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class ArrangementViewModel;
class BlickBasedEditorModel;
class ObjectPath;
class Project;
class Track;

class TrackArrangeArea : public juce::Component, public juce::DragAndDropTarget, private ArrangementGroup::Listener
{
public:
    explicit TrackArrangeArea (ArrangementViewModel& model);
    ~TrackArrangeArea() override;

    void setVerticalOffset (int pixels);
    int getVerticalOffset() const noexcept { return verticalOffset; }
    const CoordinateState& getViewState() const noexcept { return viewState; }
    int getLastMouseDownX() const noexcept { return lastMouseDownX; }

    // Events of the coordinate system or the row container, the path relative to that child.
    void handleMessageViewModel (const ObjectPath& path, const juce::Message& message);
    // Events of the shown project, the path relative to the project.
    void handleMessageProject (ObjectPath path, const juce::Message& message);
    // Events of the arrangement's selection.
    void handleMessageSelection (const ObjectPath& path, const juce::Message& message);

    // The block of a track's reference (number 0 is the main one), or null.
    ArrangementGroup* getBlock (int row, int number) const;
    int getNumRows() const noexcept { return (int) blocks.size(); }
    // The row under y in the lanes' coordinates, or -1.
    int rowAt (int y) const;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

private:
    using BlockList = std::vector<std::unique_ptr<ArrangementGroup>>;

    void onArrangementGroupMouseEnter (ArrangementGroup&, const juce::MouseEvent&) override;
    bool onArrangementGroupMouseDown (ArrangementGroup&, const juce::MouseEvent&) override;
    void onArrangementGroupClick (ArrangementGroup&, const juce::MouseEvent&) override;
    void onArrangementGroupRightClick (ArrangementGroup&) override;
    void onArrangementGroupDoubleClick (ArrangementGroup&, const juce::MouseEvent&) override;
    void onArrangementGroupDragStart (ArrangementGroup&, const juce::MouseEvent&) override;
    void onArrangementGroupDrag (const juce::MouseEvent&) override;
    void onArrangementGroupDragEnd() override;

    Project* getProject() const;
    Track* trackOfRow (int row) const;
    void buildAllBlocks();
    BlockList buildRow (Track& track);
    std::unique_ptr<ArrangementGroup> makeBlock (NoteGroupReference& reference);
    std::shared_ptr<NoteRangeMeasure> measureOfGroup (const NoteGroupReference& reference);
    void layOutBlock (ArrangementGroup& block) const;
    void layOutAllBlocks();
    void layOutBlocksWhere (const std::function<bool (const NoteGroupReference&)>& shouldLayOut, bool repaintThem);
    void handleTrackMessage (int trackIndex, ObjectPath path, const juce::Message& message);
    void followNotes (const NoteGroup* group, const juce::Message& message);
    void handleGroupMessage (ArrangementGroup& block, ObjectPath pathBelowGroup, const juce::Message& message);
    // What one compound change did to a block's notes: it is laid out and repainted once when the
    // change is whole, not once per note (its notes' measure followed the change as it was heard).
    struct HeldBlockChange
    {
        juce::Component::SafePointer<ArrangementGroup> block;
        bool whole = false;                                  // repaint all of it
        std::optional<std::pair<int64_t, int64_t>> stretch; // else these group blicks, if any
    };
    void holdBlockChange (ArrangementGroup& block, std::optional<std::pair<int64_t, int64_t>> stretch, bool whole);
    void holdNotesChange (ArrangementGroup& block, const NoteGroup::EventNotesChanged& change);
    void applyHeldBlockChanges();
    void setBlockSelected (ArrangementGroup& block, bool selected);
    // Makes the track current and the group the edited one; the editor, or null without one.
    BlickBasedEditorModel* openInEditor (Track* track, int groupNumber);
    void showStatusHint (const juce::String& text);
    void showLaneMenu();

    ArrangementViewModel& model;
    CoordinateState viewState { CoordinateState::linkEverything };
    int verticalOffset = 0;
    std::vector<BlockList> blocks;
    // A group placed many times is measured once for all its blocks: the blocks own the measures.
    std::map<const NoteGroup*, std::weak_ptr<NoteRangeMeasure>> notesMeasures;
    int64_t grabTime = 0;
    int grabRow = -1, targetRow = -1;
    int lastMouseDownX = 0;
    std::vector<HeldBlockChange> heldBlockChanges;
};
