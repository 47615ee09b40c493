// The pitch tool of a piano-roll note area in direct pitch editing: it edits the group's pitch
// deviation curve (cents) where the user sees it, on the pitch line (base pitch plus deviation),
// so every pointer position becomes a deviation by taking away the base pitch under it.
// Message thread only.
#pragma once

#include "editing/viewmodels/FunctionalAsyncUpdater.h"
#include "ui/trackeditor/AutomationControllerBase.h"

class PitchEditingController final : public AutomationControllerBase
{
public:
    // baseCurveUpdater refills the curve cache; it is flushed before every pointer is read.
    PitchEditingController (BlickBasedEditorModel* editorModel, Automation* pitchDeviation, NoteGroupReference* reference,
                            CoordinateState* coordinateState, FunctionalAsyncUpdater* baseCurveUpdater);

    bool isNearPoint (int64_t globalTime, juce::Point<int> mouse, int radius, double value) const override;
    bool shouldSnapToZero (double cents) const override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    bool mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;

    // One sample of the shown pitch (semitones) per pixel column of the area.
    void setCurve (std::vector<double> samples);
    double getCurveValueAt (double column) const;
    void selectPointsInRect (double time, double value, double timeWidth, double valueHeight);
    bool isFreehandStrokeActive() const noexcept { return freehandStroke; }

private:
    struct Deviation
    {
        int64_t time; // global
        double cents;
        bool onCurve; // false over a rest
    };
    Deviation deviationAt (juce::Point<float> position) const;
    void flushBaseCurve();

    std::vector<double> curve;
    bool pointDrag = false;
    bool freehandStroke = false;
    double anchorTime = 0.0, anchorValue = 0.0;
    FunctionalAsyncUpdater* baseCurveUpdater;
};
