// One parameter panel under the piano roll: a resizable panel whose title bar carries the curve
// tools, the interpolation and magnification buttons and the edit and display selectors with a
// swap button, over the parameter lane. The view and controller of its panel model: user actions
// write the model and post its events, and the panel follows those events. Message thread only.
#pragma once

#include "ui/toolkit/ButtonSet.h"
#include "ui/toolkit/ResizableItemEdge.h"
#include "ui/toolkit/ResizableItemTitle.h"
#include "ui/trackeditor/ParameterComponent.h"
#include "ui/trackeditor/ParameterSelector.h"

class ApplicationModel;

class ParameterPanel : public juce::Component,
                       public ParameterSelector::Listener,
                       public ButtonSet::Listener,
                       public ParameterPanelModel::Holder
{
public:
    ParameterPanel (ParameterPanelModel* panelModel, BlickBasedEditorModel* editorModel);
    ~ParameterPanel() override;

    void handlePanelModelMessage (const ObjectPath& path, const juce::Message& event);
    void handleEditorMessage (const ObjectPath& path, const juce::Message& event);
    void handleTrackMessage (const ObjectPath& path, const juce::Message& event);
    void handleLibraryGroupMessage (const ObjectPath& path, const juce::Message& event);
    void handleApplicationMessage (const juce::Message& event);

    void selectAllEditedPoints();
    Automation* getEditedAutomation() const;
    void updateSelectors();
    void updateInterpolationButtons();
    void updateMagnificationButtons();
    void updateToolButtons();
    void swapParameters();

    juce::Point<int> getLastMouseDownPosition() const noexcept { return lastMouseDownPosition; }
    // Found by the paste through the keyboard focus: a paste goes into this panel's curve.
    const ParameterPanelModel* getParameterPanelModel() const override { return panelModel; }
    ParameterPanelModel& getPanelModel() noexcept { return *panelModel; }
    ParameterSelector& getEditSelector() noexcept { return editSelector; }
    ParameterSelector& getDisplaySelector() noexcept { return displaySelector; }
    ButtonSet& getMagnificationButtons() noexcept { return magnificationButtons; }
    ButtonSet& getInterpolationButtons() noexcept { return interpolationButtons; }
    ButtonSet& getToolButtons() noexcept { return toolButtons; }
    ParameterComponent& getLane() noexcept { return lane; }
    ResizableItemTitle& getTitleBar() noexcept { return title; }

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics&) override {}
    void resized() override;
    void parameterSelected (ParameterSelector* selector, const ParameterType& type) override;
    void buttonSetStateChanged (ButtonSet* set, int index, bool isOn) override;

private:
    void postStatus (const juce::String& text);
    void setMagnification (int magnification);
    // Writes the edit (or display) type and posts the change, when it is a change.
    void storeType (bool edit, const ParameterType& type);
    void showMagnification();

    ParameterPanelModel* panelModel;
    BlickBasedEditorModel* editorModel;
    ResizableItemTitle title { panelModel, false };
    ResizableItemEdge edge { panelModel };
    ButtonSet magnificationButtons { ButtonSet::freeSelection, 24 };
    ButtonSet interpolationButtons { ButtonSet::exclusiveSelection, 24 };
    ButtonSet toolButtons { ButtonSet::exclusiveSelection, 24 };
    ParameterSelector editSelector;
    ParameterSelector displaySelector;
    GraphicalButton swapButton { GraphicalButton::plainTemplate };
    ParameterComponent lane { panelModel, editorModel };
    juce::Point<int> lastMouseDownPosition;
    ApplicationModel* applicationModel = nullptr;
};
