// Draws one curve into a component: the curve with its area fill and guide lines in a parameter
// lane, or only its control points placed on the pitch line in the piano roll, together with
// the tool feedback of its controller (selection rings, hover, rectangle, line preview).
// Message thread only.
#pragma once

#include "editing/PitchCurveBuilder.h"
#include "ui/trackeditor/AutomationControllerBase.h"

class AutomationCurvePainter
{
public:
    AutomationCurvePainter (BlickBasedEditorModel* editorModel, Automation* automation, NoteGroupReference* reference,
                            CoordinateState* coordinateState, AutomationControllerBase* controller,
                            PitchCurveBuilder* pitchCurveBuilder);

    void paint (juce::Graphics& g, juce::Component& target, bool isFront, float opacity);

    // The pitch at pixel column x of one sample per column, by Catmull-Rom interpolation of the
    // samples' magnitudes; samples beyond either end repeat the end sample.
    static double pitchAtColumn (const std::vector<double>& samples, double x);

private:
    BlickBasedEditorModel* editorModel;
    Automation* automation;
    NoteGroupReference* reference;
    CoordinateState* coordinateState;
    AutomationControllerBase* controller;
    PitchCurveBuilder* pitchCurveBuilder;
};
