/*
 * Turns the editor model's track and group switch events into virtual calls, passing the model's
 * current track or group index, and leaves other events unconsumed.
 */
#include "ui/trackeditor/TrackLevelComponent.h"

bool TrackLevelComponent::handleMessage (const ObjectPath&, const juce::Message& event)
{
    if (dynamic_cast<const BlickBasedEditorModel::EventTrackSwitched*> (&event) != nullptr)
    {
        trackSwitched (editorModel->getCurrentTrack());
        return true;
    }
    if (dynamic_cast<const BlickBasedEditorModel::EventGroupSwitched*> (&event) != nullptr)
    {
        groupSwitched (editorModel->getCurrentGroupIndex());
        return true;
    }
    return false;
}
