// The track editor's view model: the panel stack of parameter panels below the piano roll, the
// geometry they share, the piano roll's switches, the editor's selection and the track and group
// reference being edited. It outlives the editor's views, saves its layout with the window's,
// and keeps its selection clear of notes, references and points that leave the document.
// Message thread only.
#pragma once

#include "appmodel/PianoRollModel.h"
#include "editing/TrackInnerSelectionState.h"
#include "editing/viewmodels/CoordinateSystem.h"
#include "editing/viewmodels/ResizableContainerModel.h"

class NoteGroup;
class Track;

class BlickBasedEditorModel : public ResizableContainerModel
{
public:
    enum ChildKind
    {
        coordinateSystemKind = 2,
        selectionKind = 3,
        pianoRollKind = 4
    };

    struct EventTrackSwitched : juce::Message
    {
    };
    struct EventGroupSwitched : juce::Message
    {
    };

    static constexpr int maxParameterPanels = 3;
    static constexpr int defaultSnapping = 4;
    static constexpr int addParameterPanelItemId = 1;

    BlickBasedEditorModel();
    ~BlickBasedEditorModel() override;

    int32_t getChildIndex (const NestedObject* child) const override;
    int32_t getChildKind (const NestedObject* child) const override;
    NestedObject* getChild (int32_t index, int32_t kind) const override;

    juce::String getTitle() const override { return "Piano Roll"; }
    int getTitleBarHeight() const override { return 26; }
    int getMinimumContentLength() const override { return 300; }
    bool isClosable() const override { return false; }
    juce::String getTypeName() const override { return "BlickBasedEditor"; }
    int getTopLeftMargin() const override { return 24; }
    juce::PopupMenu getTitleMenu() override;
    void handleTitleMenuResult (int itemId) override;
    juce::ValueTree saveState() const override;
    void restoreState (const juce::ValueTree& state) override;
    std::unique_ptr<ResizableItemModel> createItem (const juce::ValueTree& state) override;

    // Makes the track's main reference the edited one. previousGone: the previous track or
    // reference has left the document, so its pending edits are dropped, not finished.
    void setCurrentTrack (Track* track, bool previousGone);
    // 0 the main reference, k the track's k-th further reference; other indexes are ignored.
    void switchToGroup (int index, bool previousGone);
    // -1 without a track, 0 for the main reference, k for the k-th further reference.
    int getCurrentGroupIndex() const;
    bool isCurrentGroup (const NoteGroupReference* reference) const noexcept { return reference == currentGroup; }

    // The group commands of the manager (when given), then one item per further reference.
    juce::PopupMenu getGroupSwitchingMenu (juce::ApplicationCommandManager* commands);

    // Whether the take commands apply: something is selected and the current voice can make takes
    // of the kind the piano roll targets (pitch takes need selected notes of the current group).
    bool canGenerateTakes() const;

    // Events of the current track (path below the track) and of library groups (path below the
    // group), forwarded by the application model.
    void handleTrackMessage (ObjectPath path, const juce::Message& message);
    void handleLibraryGroupMessage (NoteGroup* group, ObjectPath path, const juce::Message& message);
    // Steps of note changes and selected notes walked in answer to them: lets tests bound the work
    // of a change without timing it.
    uint64_t getNoteEventWork() const noexcept { return noteEventWork; }

    CoordinateSystem& getCoordinateSystem() noexcept { return coordinateSystem; }
    PianoRollModel& getPianoRollModel() noexcept { return pianoRollModel; }
    TrackInnerSelectionState& getSelection() noexcept { return selection; }
    const TrackInnerSelectionState& getSelection() const noexcept { return selection; }
    Track* getCurrentTrack() const noexcept { return currentTrack; }
    NoteGroupReference* getCurrentReference() const noexcept { return currentGroup; }

private:
    void setCurrentGroup (NoteGroupReference* reference);
    void handleGroupMessage (ObjectPath path, const juce::Message& message);
    void postStatus (const juce::String& text);

    // Declared in reverse order of destruction: the selection goes first.
    mutable CoordinateSystem coordinateSystem;
    mutable PianoRollModel pianoRollModel;
    mutable TrackInnerSelectionState selection { this };
    Track* currentTrack = nullptr;
    NoteGroupReference* currentGroup = nullptr;
    uint64_t noteEventWork = 0;
};
