// The parameter lane of a parameter panel: the value axes of the edit and display parameters,
// and one parameter area per group reference of the editor's current track (the main reference
// first), all covering the lane, the current group's in front. Routes the model events to the
// areas. Message thread only.
#pragma once

#include "ui/trackeditor/ParameterArea.h"
#include "ui/trackeditor/TrackLevelComponent.h"

class ParameterComponent : public TrackLevelComponent
{
public:
    ParameterComponent (ParameterPanelModel* panelModel, BlickBasedEditorModel* editorModel);

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool handleMessage (const ObjectPath& path, const juce::Message& event) override;
    void trackSwitched (Track* track) override;
    void groupSwitched (int groupIndex) override;

    // The panel model's changes.
    void editViewTypeChanged();
    void magnificationChanged();
    void editingModeChanged();

    void handleTrackMessage (const ObjectPath& path, const juce::Message& event);
    void handleLibraryGroupMessage (const ObjectPath& path, const juce::Message& event);
    void setEditParameter (const ParameterType& type);
    void setDisplayParameter (const ParameterType& type);
    // (top, bottom) texts of the value axis of a parameter at the panel's magnification.
    std::pair<juce::String, juce::String> getAxisLabels (const ParameterType& type) const;

    int getNumAreas() const noexcept { return areas.size(); }
    ParameterArea* getArea (int index) const noexcept { return areas[index]; }

private:
    std::unique_ptr<ParameterArea> makeArea (NoteGroupReference* reference);

    ParameterPanelModel* panelModel;
    juce::OwnedArray<ParameterArea> areas;
};
