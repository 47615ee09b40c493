#include "appmodel/BlickBasedEditorModel.h"

#include "appmodel/StatusBarMessages.h"
#include "model/Track.h"

namespace
{
constexpr double pixelsPerQuarter (double px) { return px / (double) CoordinateState::blicksPerQuarter; }
} // namespace

BlickBasedEditorModel::BlickBasedEditorModel (NestedObject* owner)
    : NestedObject (owner),
      coordinateSystem (0, CoordinateState::linkEverything, pixelsPerQuarter (10.0), pixelsPerQuarter (500.0), 10.0, 50.0)
{
    coordinateSystem.setParent (this);
    coordinateSystem.setValueLimits (12.0, 112.0);
    coordinateSystem.setSnapping (defaultSnapping);
}

NestedObject* BlickBasedEditorModel::getChild (int32_t, int32_t kind) const
{
    if (kind == 2)
        return const_cast<CoordinateSystem*> (&coordinateSystem);
    return kind == 0 ? &selection : nullptr;
}

void BlickBasedEditorModel::switchToTrack (Track* track, bool notify)
{
    // Nothing of another track stays selected. With notify the previous track (or project) is
    // being removed: its open edits are dropped, not finished.
    selection.clearAll (! notify);
    currentTrack = track;
    groupIndex = 0;
    selection.setCurrentReference (track != nullptr ? &track->mainRef : nullptr);
    sendEvent (std::make_unique<EventTrackSwitched>());
    sendEvent (std::make_unique<EventGroupSwitched>());
    if (track != nullptr)
        postStatusBarMessage (this, juce::String ("Entered track \"_\".").replace ("_", track->name), 0, true);
}

void BlickBasedEditorModel::switchToGroup (int index, bool notify)
{
    if (currentTrack == nullptr || index < 0 || index > currentTrack->getNumGroupReferences())
        return;
    if (! notify)
        selection.clearAll (true);
    groupIndex = index;
    selection.setCurrentReference (currentTrack->getGroupReference (index));
    sendEvent (std::make_unique<EventGroupSwitched>());
}
