#include "ui/trackeditor/BlickBasedEditorIcons.h"

#include "ui/trackeditor/NoteBarRetakeDropdownWidget.h"

namespace
{
// Scales the path, without keeping its proportions, so that its bounds fill the box.
juce::Path fittedInto (juce::Path path, juce::Rectangle<float> box)
{
    path.scaleToFit (box.getX(), box.getY(), box.getWidth(), box.getHeight(), false);
    return path;
}

// A pitch line that rises, holds and rises again.
juce::Path steppedPitchLine()
{
    juce::Path line;
    line.startNewSubPath (100, 350);
    line.quadraticTo (176, 251, 250, 250);
    line.cubicTo (300, 250, 350, 250, 400, 250);
    line.quadraticTo (476, 249, 550, 150);
    return line;
}

// A pitch line that wavers on its way up.
juce::Path waveringPitchLine()
{
    juce::Path line;
    line.startNewSubPath (100, 350);
    line.quadraticTo (174, 255, 250, 200);
    line.cubicTo (341, 132, 320, 364, 400, 300);
    line.quadraticTo (480, 244, 550, 150);
    return line;
}

// A lower-case letter a in a 10 x 12 box: a round bowl and the stem on its right.
juce::Path letterA()
{
    juce::Path letter;
    letter.addEllipse (0.0f, 4.0f, 7.5f, 8.0f);
    letter.addEllipse (2.2f, 6.2f, 3.1f, 3.6f);
    letter.addRectangle (7.5f, 3.0f, 2.5f, 9.0f);
    letter.setUsingNonZeroWinding (false);
    return letter;
}

const juce::Rectangle<float> pitchLineBox { 6.0f, 4.0f, 12.0f, 8.0f };
} // namespace

namespace BlickBasedEditorIcons
{
void engineInputPitch (juce::Graphics& g)
{
    g.strokePath (fittedInto (steppedPitchLine(), pitchLineBox), juce::PathStrokeType (1.2f));
}

void engineOutputPitch (juce::Graphics& g)
{
    g.strokePath (fittedInto (waveringPitchLine(), pitchLineBox), juce::PathStrokeType (1.2f));
}

void engineOutputWaveform (juce::Graphics& g)
{
    static constexpr int heights[] { 4, 6, 8, 6, 8, 10, 8, 4 };
    for (int k = 0; k < 8; ++k)
        g.fillRect (juce::Rectangle<float> (4.0f + 2.0f * (float) k, 8.0f - (float) heights[k] / 2.0f, 1.0f, (float) heights[k]));
}

void phonemeTiming (juce::Graphics& g)
{
    g.fillRect (juce::Rectangle<float> (5.0f, 4.0f, 1.0f, 8.0f));
    g.fillRect (juce::Rectangle<float> (17.0f, 4.0f, 1.0f, 8.0f));
    g.fillPath (fittedInto (letterA(), { 9.0f, 5.0f, 5.0f, 6.0f }));
}

void aiRetakes (juce::Graphics& g)
{
    auto clapperboard = juce::Drawable::parseSVGPath (NoteBarRetakeDropdownWidget::takeIconPathData);
    clapperboard.setUsingNonZeroWinding (true);
    g.fillPath (fittedInto (clapperboard, { 5.0f, 3.0f, 12.0f, 10.0f }));
}

void noteEditing (juce::Graphics& g)
{
    g.fillRect (5, 10, 7, 2);
    g.fillRect (9, 7, 6, 2);
    g.fillRect (12, 4, 7, 2);
}

void directPitchEditing (juce::Graphics& g)
{
    engineOutputPitch (g);
    g.fillEllipse (5.0f, 9.0f, 3.0f, 3.0f);
    g.fillEllipse (16.0f, 4.0f, 3.0f, 3.0f);
}
} // namespace BlickBasedEditorIcons
