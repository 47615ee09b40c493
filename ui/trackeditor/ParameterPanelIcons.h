// The icons of the parameter panel's interpolation and magnification buttons, drawn in the
// colour the button set provides inside a 24 px wide button.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ParameterPanelIcons
{
void linear (juce::Graphics& g);
void cosine (juce::Graphics& g);
void adaptiveSpline (juce::Graphics& g);
void magnifyTwice (juce::Graphics& g);
void magnifyFourTimes (juce::Graphics& g);
} // namespace ParameterPanelIcons
