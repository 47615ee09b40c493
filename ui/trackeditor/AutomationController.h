// The three tools of a parameter lane on one curve: multi-edit (select, move, create by double
// click), freehand (draw and erase) and line (replace a stretch by a straight line). Its area
// forwards the mouse events in the area's coordinates and paints what the tool reports.
#pragma once

#include "ui/trackeditor/AutomationControllerBase.h"

class AutomationController final : public AutomationControllerBase
{
public:
    enum DragState
    {
        idle = 0,
        selectingRange = 1,
        movingPoints = 2,
        drawingFreehand = 3,
        drawingLine = 4
    };

    AutomationController (BlickBasedEditorModel* editorModel, Automation* automation, NoteGroupReference* reference,
                          CoordinateState* coordinateState);

    bool isNearPoint (int64_t globalTime, juce::Point<int> mouse, int radius, double value) const override;
    bool isSelectingRange() const override { return dragState == selectingRange; }
    juce::Rectangle<int> getSelectionRectangle() const override;
    bool isDrawingLine() const override { return dragState == drawingLine; }
    std::array<double, 4> getLineSegment() const override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    bool mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;

    void moveSelectedPoints (double fromTime, double fromValue, double toTime, double toValue);
    void finishRangeSelection();
    void finishGesture (const juce::MouseEvent& e);

    int getDragState() const noexcept { return dragState; }

private:
    // The selection rectangle's time span, global and ordered.
    std::pair<int64_t, int64_t> rangeSelectionTimes() const;
    void finishLine (const juce::MouseEvent& e);

    juce::Point<int> lastMousePosition;
    double anchorTime = 0.0, anchorValue = 0.0;
    int32_t dragState = idle;
    bool shiftHeld = false;
};
