// The icons of the track editor's visualisation and editing-mode buttons, drawn in the colour the
// button set provides inside a 24 px wide button.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace BlickBasedEditorIcons
{
void engineInputPitch (juce::Graphics& g);
void engineOutputPitch (juce::Graphics& g);
void engineOutputWaveform (juce::Graphics& g);
void phonemeTiming (juce::Graphics& g);
void aiRetakes (juce::Graphics& g);
void noteEditing (juce::Graphics& g);
void directPitchEditing (juce::Graphics& g);
} // namespace BlickBasedEditorIcons
