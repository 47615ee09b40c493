// The view and editor of one parameter curve of a group reference in a parameter lane. Time
// follows the editor's coordinate system; values map onto the lane's height by a range per
// kind and magnification. Mouse gestures go to its controller; painting to its painter.
// Message thread only.
#pragma once

#include "ui/toolkit/AutoScrollBehavior.h"
#include "ui/trackeditor/AutomationController.h"
#include "ui/trackeditor/AutomationCurvePainter.h"
#include "appmodel/ParameterPanelModel.h"

class AutomationArea : public juce::Component,
                       public AutoScrollBehavior
{
public:
    // Implemented by the hosting parameter area; it has no operations.
    class Listener
    {
    public:
        virtual ~Listener() = default;
    };

    // Item id of "Paste" in the context menu.
    static constexpr int pasteItemId = 0x7000000;

    AutomationArea (ParameterPanelModel* panelModel, BlickBasedEditorModel* editorModel, Automation* automation, NoteGroupReference* reference, Listener* listener);
    ~AutomationArea() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    bool shouldAutoScroll() override;
    juce::Point<int> getAutoScrollPosition() override;
    void autoScrolled() override { repaint(); }
    double getVerticalAutoScrollStep (double) override { return 0.0; }

    // The visible value range of the curve's kind at the panel's magnification.
    static std::pair<double, double> visibleValueRange (const ParameterType& type, int magnification);
    void updateValueRange();
    void handleCoordinateUpdate (const juce::Message& message);
    void handleDataModified (const juce::Message& message);
    void repaintSelection() { repaint(); }
    void updateEditingMode();

    Automation* getAutomation() const noexcept { return automation; }
    AutomationController& getController() noexcept { return controller; }
    const CoordinateState& getCoordinateState() const noexcept { return coordinateState; }

private:
    bool isInVisibleArea (juce::Point<int> p) const;
    void showContextMenu();

    ParameterPanelModel* panelModel;
    BlickBasedEditorModel* editorModel;
    CoordinateSystem& coordinateSystem;
    CoordinateState coordinateState { CoordinateState::linkTimeAxisOnly };
    Listener* listener;
    AutomationController controller;
    std::unique_ptr<AutomationCurvePainter> painter;
    Automation* automation;
    NoteGroupReference* reference;
};
