// What the application model needs of the track editor's model until the track editor exists:
// the track and group reference it edits, its selection and its geometry (the pitch range and
// snapping grid the editing commands use). The layout and piano roll join it with the editor. A child of the window layout model; message thread.
#pragma once

#include "editing/TrackInnerSelectionState.h"
#include "ui/toolkit/CoordinateSystem.h"

class Track;

class BlickBasedEditorModel : public NestedObject
{
public:
    struct EventTrackSwitched : juce::Message
    {
    };
    struct EventGroupSwitched : juce::Message
    {
    };

    static constexpr int defaultSnapping = 4;

    explicit BlickBasedEditorModel (NestedObject* owner);

    // The selection is child kind 0, the geometry kind 2.
    int32_t getChildIndex (const NestedObject* child) const override { return getChildKind (child) >= 0 ? 0 : -1; }
    int32_t getChildKind (const NestedObject* child) const override
    {
        return child == &selection ? 0 : (child == &coordinateSystem ? 2 : -1);
    }
    NestedObject* getChild (int32_t, int32_t kind) const override;

    // Makes the track and its main group the edited ones (none for null) and clears the
    // selection, finishing its open edits unless notify says the previous track is going away.
    // Posts EventTrackSwitched and EventGroupSwitched.
    void switchToTrack (Track* track, bool notify);
    // 0 the main group, k the track's k-th further group reference.
    void switchToGroup (int index, bool notify);

    Track* getCurrentTrack() const noexcept { return currentTrack; }
    NoteGroupReference* getCurrentReference() const noexcept { return selection.getCurrentReference(); }
    // -1 without a track, 0 for the main group, 1 + the index of the edited further reference.
    int getCurrentGroupIndex() const noexcept { return currentTrack == nullptr ? -1 : groupIndex; }

    CoordinateSystem& getCoordinateSystem() noexcept { return coordinateSystem; }
    TrackInnerSelectionState& getSelection() noexcept { return selection; }
    const TrackInnerSelectionState& getSelection() const noexcept { return selection; }

    // The editor's reactions to the events of its track and of library groups come with the
    // editor itself.
    void handleTrackEvent (const ObjectPath&, const juce::Message&) {}
    void handleGroupEvent (NoteGroup*, const ObjectPath&, const juce::Message&) {}

private:
    Track* currentTrack = nullptr;
    int groupIndex = 0;
    CoordinateSystem coordinateSystem;
    mutable TrackInnerSelectionState selection { this };
};
