// The base of the track editor's full-width components (the piano-roll canvas, the parameter
// lanes): they follow the editor's current track and group and receive the editor model's
// events with paths relative to the editor model. Message thread only.
#pragma once

#include "appmodel/BlickBasedEditorModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

class TrackLevelComponent : public juce::Component
{
public:
    // Returns whether the event was consumed.
    virtual bool handleMessage (const ObjectPath& path, const juce::Message& event);
    virtual void trackSwitched (Track* track) = 0;
    // 0 the main group, i + 1 the track's group reference i, -1 none.
    virtual void groupSwitched (int groupIndex) = 0;

protected:
    explicit TrackLevelComponent (BlickBasedEditorModel* editorModel) : editorModel (editorModel) {}

    BlickBasedEditorModel* editorModel;
};
