// The curve editors of one group reference in a parameter lane: one automation area per base
// curve and per vocal mode of the note group, and its rap intonation area. The edit curve is in
// front and enabled, the display curve visible behind it, the rest hidden. A vocal mode the group
// lacks is set up by a click. Message thread only.
#pragma once

#include "ui/trackeditor/AutomationArea.h"
#include "ui/trackeditor/RapIntonationArea.h"

class ParameterArea : public juce::Component,
                      public AutomationArea::Listener
{
public:
    ParameterArea (ParameterPanelModel* panelModel, BlickBasedEditorModel* editorModel, NoteGroupReference* reference);

    void setEditParameter (const ParameterType& type);
    void setDisplayParameter (const ParameterType& type);
    const ParameterType& getEditType() const noexcept { return editType; }
    bool isEditParameterMissing() const;
    AutomationArea* findAutomationArea (const ParameterType& type) const;
    RapIntonationArea& getRapIntonationArea() noexcept { return rapIntonationArea; }
    NoteGroupReference* getReference() const noexcept { return reference; }

    void handleGroupMessage (const ObjectPath& path, const juce::Message& event);
    void handleReferenceMessage (const ObjectPath& path, const juce::Message& event);
    void handleSelectionMessage (const juce::Message& event);
    void handleCoordinateUpdate (const juce::Message& event);
    void magnificationChanged();
    void editingModeChanged();
    void updateVisibility();

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

private:
    std::unique_ptr<AutomationArea> makeArea (Automation* curve);
    template <typename Function>
    void forEachCurveArea (Function&& f)
    {
        for (auto* area : parameterAreas)
            f (*area);
        for (auto* area : vocalModeAreas)
            f (*area);
    }

    ParameterPanelModel* panelModel;
    BlickBasedEditorModel* editorModel;
    CoordinateSystem& coordinateSystem;
    NoteGroupReference* reference;
    juce::OwnedArray<AutomationArea> parameterAreas;
    juce::OwnedArray<AutomationArea> vocalModeAreas;
    RapIntonationArea rapIntonationArea;
    ParameterType editType;
    ParameterType displayType;
};
