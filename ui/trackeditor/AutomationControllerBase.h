// The mouse tools shared by every editor of a curve: picking and selecting control points,
// creating a point with protective anchors around it, freehand strokes, and the status hints
// shown while the pointer rests on a point. Times are in blicks: "relative" as the curve stores
// them (from the start of its group), "global" with the reference's offset added; values are in
// display units (the effective voice's offset applied). Message thread only.
#pragma once

#include "appmodel/BlickBasedEditorModel.h"
#include "model/Automation.h"
#include "editing/viewmodels/CoordinateState.h"

#include <juce_gui_basics/juce_gui_basics.h>

class AutomationControllerBase
{
public:
    enum EditingMode
    {
        multiEdit = 0,
        freehand = 1,
        line = 2
    };

    // Freehand samples closer than this (a sixty-fourth of a quarter note) add nothing.
    static constexpr int64_t strokeStep = 11025000;

    AutomationControllerBase (BlickBasedEditorModel* editorModel, Automation* automation, NoteGroupReference* reference,
                              CoordinateState* coordinateState);
    AutomationControllerBase (const AutomationControllerBase&) = delete;
    AutomationControllerBase& operator= (const AutomationControllerBase&) = delete;

    virtual bool isNearPoint (int64_t globalTime, juce::Point<int> mouse, int radius, double value) const = 0;
    virtual bool isSelectingRange() const { return false; }
    virtual juce::Rectangle<int> getSelectionRectangle() const { return {}; }
    virtual bool isDrawingLine() const { return false; }
    // (start time, start value, end time, end value), global times.
    virtual std::array<double, 4> getLineSegment() const { return {}; }
    virtual void setEditingMode (int mode) { editingMode = mode; }
    virtual bool shouldSnapToZero (double value) const;
    virtual void mouseDoubleClick (const juce::MouseEvent&) {}
    // Returns whether the press landed on a point.
    virtual bool mouseDown (const juce::MouseEvent& e);
    virtual void mouseUp (const juce::MouseEvent& e);
    virtual void mouseMove (const juce::MouseEvent&) {}
    virtual void mouseDrag (const juce::MouseEvent&) {}

    int getEditingMode() const noexcept { return editingMode; }
    bool isStrokeActive() const noexcept { return strokeActive; }
    Automation* getAutomation() const noexcept { return automation; }
    NoteGroupReference* getReference() const noexcept { return reference; }

    // Relative times of this curve's selected points, ascending.
    std::vector<int64_t> getSelectedPoints() const;
    bool hasSelectedPoints() const { return ! getSelectedPoints().empty(); }
    void createPoint (int64_t relativeTime, double value);
    void strokeTo (double value, int64_t relativeTime, bool erase);
    void finishStroke();
    void updateHover (const juce::MouseEvent& e);
    // 0: over a selected point; 1: over another point.
    void showPointHint (int kind);

    static juce::String getEditingModeName (int mode);
    static int getEditingModeFromName (const juce::String& name);
    static bool isSnapToZeroEnabled();
    // The values a curve's lane shows and edits: the kind's range, a vocal mode's from 0.
    static std::pair<double, double> getDisplayRange (const Automation& curve);

protected:
    ~AutomationControllerBase() = default;

    int64_t getOffset() const;
    VoiceInfo getVoice() const;
    TrackInnerSelectionState& getSelection() const { return editorModel->getSelection(); }
    // The curve's value clamped to its kind's range, where points are drawn and hit.
    double clampForDisplay (double value) const;

    BlickBasedEditorModel* editorModel;
    Automation* automation;
    NoteGroupReference* reference;
    CoordinateState* coordinateState;
    int32_t editingMode = multiEdit;
    bool pointPressed = false;
    int64_t strokeLastTime = 0;
    bool strokeActive = false;
    int64_t pressedTime = 0;
    double pressedValue = 0.0;
    int64_t strokeStart = 0, strokeEnd = 0;
};
