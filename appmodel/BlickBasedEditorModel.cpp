#include "appmodel/BlickBasedEditorModel.h"

#include "appmodel/StatusBarMessages.h"
#include "model/Track.h"

NestedObject* BlickBasedEditorModel::getChild (int32_t, int32_t kind) const
{
    return kind == 0 ? &selection : nullptr;
}

void BlickBasedEditorModel::switchToTrack (Track* track, bool notify)
{
    if (! notify)
        selection.clearAll (true);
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
